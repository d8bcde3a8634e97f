#include <windows.h>

#include <string>
#include <string_view>

#include "msg/console.h"

namespace msg {
namespace {

// Hands `text` to `write` (a WriteFile or WriteConsoleW call) until all of it is taken, a write
// fails, or a write takes nothing.
template <class Char, class Write>
void writeAll(std::basic_string_view<Char> text, Write write) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!write(text.data(), static_cast<DWORD>(text.size()), &written) || written == 0) return;
    text.remove_prefix(written);
  }
}

// A console shows UTF-16 whatever its code page; a pipe or a file gets the UTF-8 bytes as they are.
void writeConsole(HANDLE console, std::string_view text) {
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  writeAll(std::wstring_view(wide), [console](const wchar_t* piece, DWORD length, DWORD* written) {
    return WriteConsoleW(console, piece, length, written, nullptr);
  });
}

}  // namespace

void StreamConsole::Write(std::string_view text) {
  HANDLE out = GetStdHandle(stream_ == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    writeConsole(out, text);
    return;
  }
  writeAll(text, [out](const char* piece, DWORD length, DWORD* written) {
    return WriteFile(out, piece, length, written, nullptr);
  });
}

}  // namespace msg
