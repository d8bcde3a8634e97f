#include <windows.h>

#include "msg/console_settings.h"
#include "msg/terminal.h"

namespace msg {
namespace {

HANDLE handleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::optional<StatusStyle> StreamStatusStyle(Stream stream) {
  HANDLE out = handleOf(stream);
  DWORD mode = 0;
  // Only a console has a console mode: a pipe or a file has none.
  if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) {
    return std::nullopt;
  }
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return StatusStyle::kEscapes;
  // The console keeps its mode after the process ends: the shell must get back the one it had.
  RestoreConsoleOnExit();
  if (::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return StatusStyle::kEscapes;
  return StatusStyle::kCarriageReturn;
}

int StreamColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace msg
