// What the program needs to know of the terminal that shows standard output or standard error. One
// implementation per platform: terminal_posix.cc and terminal_windows.cc.
#pragma once

#include <optional>

#include "msg/console.h"
#include "msg/terminal_console.h"

namespace msg {

// How a status line can be drawn on `stream`, or nothing when it is no terminal (a pipe or a
// file). On the Windows console this switches virtual-terminal processing on where the console
// offers it, and answers kCarriageReturn where it does not; the console gets its mode back when
// the process ends (console_settings.h). Called once per stream.
std::optional<StatusStyle> StreamStatusStyle(Stream stream);

// The width in columns of the terminal that shows `stream` now, or 0 when it cannot be found.
int StreamColumns(Stream stream);

}  // namespace msg
