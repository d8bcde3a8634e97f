#include "msg/console.h"

#include "msg/terminal.h"

namespace msg {
namespace {

// On a terminal the bytes go out through the terminal console, which adds the status line; to a
// pipe or a file they go out as the screens give them and nothing else.
Console& chooseConsole(StdoutConsole& raw) {
  const std::optional<StatusStyle> style = StdoutStatusStyle();
  if (!style) return raw;
  static TerminalConsole terminal(raw, *style, StdoutColumns);
  return terminal;
}

}  // namespace

Console& ProcessConsole() {
  static StdoutConsole raw;
  static Console& console = chooseConsole(raw);
  return console;
}

}  // namespace msg
