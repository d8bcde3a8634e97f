#include "msg/console.h"

#include "msg/terminal.h"

namespace msg {
namespace {

// The console of one stream, made on first use. On a terminal the bytes go out through the
// terminal console, which adds the status line; to a pipe or a file they go out as the callers give
// them and nothing else.
template <Stream kStream>
Console& streamConsole() {
  static StreamConsole raw(kStream);
  static const std::optional<StatusStyle> style = StreamStatusStyle(kStream);
  if (!style) return raw;
  static TerminalConsole terminal(raw, *style, [] { return StreamColumns(kStream); });
  return terminal;
}

}  // namespace

Console& ProcessConsole() { return streamConsole<Stream::kOutput>(); }

Console& ProcessErrorConsole() { return streamConsole<Stream::kError>(); }

}  // namespace msg
