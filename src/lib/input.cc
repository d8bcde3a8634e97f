/*
 * Serves lines and single bytes from one buffer, refilled from the source only once it is used up.
 * Both readers advance the same begin_, so they can be mixed without losing bytes. Once the source
 * reports its end or an error, it is not asked again.
 */
#include "lib/input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lib {

long FdSource::Read(char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, size);
    // A signal interrupted the read before any byte came; retry, since fill() would take -1 as the
    // end.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool BufferedInput::fill() {
  if (begin_ < end_) return true;
  if (ended_) return false;
  long n = source_->Read(buffer_, sizeof buffer_);
  if (n <= 0) {
    // Both the end of input and a read error end the input for good: nothing more will come.
    ended_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

bool BufferedInput::ReadLine(std::string* line) {
  line->clear();
  bool read_any = false;
  while (fill()) {
    read_any = true;
    const char* start = buffer_ + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    size_t take =
        nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : end_ - begin_;
    line->append(start, take);
    begin_ += take;
    if (nl) return true;
  }
  return read_any;
}

bool BufferedInput::ReadByte(char* byte) {
  if (!fill()) return false;
  *byte = buffer_[begin_++];
  return true;
}

BufferedInput& ProcessInput() {
  static FdSource source(STDIN_FILENO);
  static BufferedInput input(&source);
  return input;
}

}  // namespace lib
