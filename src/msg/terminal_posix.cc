/*
 * Answers for standard output and standard error through isatty and the TIOCGWINSZ request.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "msg/terminal.h"

namespace msg {
namespace {

int descriptor(Stream stream) { return stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

std::optional<StatusStyle> StreamStatusStyle(Stream stream) {
  if (!::isatty(descriptor(stream))) return std::nullopt;
  return StatusStyle::kEscapes;
}

int StreamColumns(Stream stream) {
  struct winsize size {};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  // A terminal with no size set reports ws_col 0, which again means unknown.
  return size.ws_col;
}

}  // namespace msg
