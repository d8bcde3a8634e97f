// Standard input, read through one buffer for the whole process. Every question and the wait of
// the stop screen take their input from the same reader, so when several lines arrive in one read
// (a pipe or a file), each question gets the next line and nothing is lost between them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lib {

// Where the bytes come from: standard input in the program, a string in tests.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Reads up to `size` bytes into `buf`, waiting for at least one. Returns the number read, 0 at
  // end of input, or a negative number on a read error.
  virtual long Read(char* buf, size_t size) = 0;
};

class FdSource : public InputSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long Read(char* buf, size_t size) override;

 private:
  int fd_;
};

class BufferedInput {
 public:
  explicit BufferedInput(InputSource* source) : source_(source) {}

  // Reads up to and including the next line feed into *line, of any length. A read error or the
  // end of input ends the line early. Returns false only when nothing at all could be read
  // because the input has ended.
  bool ReadLine(std::string* line);

  // Reads one byte. Returns false at the end of input or on a read error.
  bool ReadByte(char* byte);

 private:
  bool fill();

  InputSource* source_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// The reader of this process's standard input.
BufferedInput& ProcessInput();

}  // namespace lib
