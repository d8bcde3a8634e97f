#include <windows.h>

#include <cstdlib>

#include "msg/terminal.h"

namespace msg {
namespace {

DWORD original_mode = 0;

// The console keeps its mode after the process ends; the shell gets back the one it had.
void restoreMode() { ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), original_mode); }

}  // namespace

std::optional<StatusStyle> StdoutStatusStyle() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // Only a console has a console mode: a pipe or a file has none.
  if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &original_mode)) {
    return std::nullopt;
  }
  if (original_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return StatusStyle::kEscapes;
  if (::SetConsoleMode(out, original_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    std::atexit(restoreMode);
    return StatusStyle::kEscapes;
  }
  return StatusStyle::kCarriageReturn;
}

int StdoutColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace msg
