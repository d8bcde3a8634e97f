// Input from a string, for tests of what reads standard input.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "lib/input.h"

namespace lib {

// Hands out `data` in reads of at most the size asked for, then reports the end of input.
class StringSource : public InputSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  long Read(char* buf, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace lib
