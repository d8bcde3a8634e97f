// What the program needs to know of the terminal that shows standard output. One implementation
// per platform: terminal_posix.cc and terminal_windows.cc.
#pragma once

#include <optional>

#include "msg/terminal_console.h"

namespace msg {

// How a status line can be drawn on standard output, or nothing when standard output is no
// terminal (a pipe or a file). On the Windows console this switches virtual-terminal processing
// on where the console offers it, and answers kCarriageReturn where it does not. Called once.
std::optional<StatusStyle> StdoutStatusStyle();

// The width of the terminal of standard output in columns now, or 0 when it cannot be found.
int StdoutColumns();

}  // namespace msg
