// The user's home directory and known_hosts file on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <userenv.h>

#include "ssh/home_dir.h"
#include "sys/files.h"
#include "sys/wide.h"

namespace ssh {

// The profile directory as the system records it for the user of this process; no variable of the
// environment is consulted.
bool UserHomeDir(std::string* home, std::string* err) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    *err = sys::SystemError("cannot find the home directory:", "OpenProcessToken",
                            static_cast<int>(GetLastError()));
    return false;
  }
  DWORD size = 0;
  GetUserProfileDirectoryW(token, nullptr, &size);
  std::wstring profile(size, L'\0');
  const bool ok = size > 0 && GetUserProfileDirectoryW(token, profile.data(), &size);
  const DWORD code = GetLastError();
  CloseHandle(token);
  if (!ok) {
    *err = sys::SystemError("cannot find the home directory:", "GetUserProfileDirectory",
                            static_cast<int>(code));
    return false;
  }
  profile.resize(profile.find(L'\0') == std::wstring::npos ? profile.size() : profile.find(L'\0'));
  *home = sys::Narrow(profile);
  return true;
}

std::string KnownHostsFile(const std::string& home) { return home + "\\.ssh\\known_hosts"; }

}  // namespace ssh
