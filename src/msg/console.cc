#include "msg/console.h"

#include <unistd.h>

#include <cerrno>

namespace msg {

void StdoutConsole::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

Console& ProcessConsole() {
  static StdoutConsole console;
  return console;
}

}  // namespace msg
