// The running executable's path on Windows.
#include <windows.h>

#include <vector>

#include "sys/executable_path.h"
#include "sys/files.h"
#include "sys/wide.h"

namespace sys {

bool ExecutablePath(std::string* path, std::string* err) {
  // The wide form gives paths longer than MAX_PATH and names outside the ANSI code page.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      *err = SystemError("GetModuleFileName", "of this program", static_cast<int>(GetLastError()));
      return false;
    }
    if (n < buffer.size()) {
      *path = Narrow(std::wstring_view(buffer.data(), n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace sys
