/*
 * Writes text to a POSIX file descriptor, carrying on after partial writes and interrupted calls.
 */
#include <unistd.h>

#include <cerrno>

#include "msg/console.h"

namespace msg {

void StreamConsole::Write(std::string_view text) {
  const int fd = stream_ == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the text.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace msg
