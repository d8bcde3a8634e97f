#include <sys/ioctl.h>
#include <unistd.h>

#include "msg/terminal.h"

namespace msg {

std::optional<StatusStyle> StdoutStatusStyle() {
  if (!::isatty(STDOUT_FILENO)) return std::nullopt;
  return StatusStyle::kEscapes;
}

int StdoutColumns() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace msg
