/*
 * Finds the home directory from one source on Windows and from two in turn elsewhere, and builds
 * the known_hosts path from whatever directory the caller passes. The two functions share no
 * state: UserHomeDir's result is meant to be handed to KnownHostsFile, which only joins strings
 * and does not look at the disk.
 */
#include "ssh/home_dir.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <userenv.h>

#include "sys/files.h"
#include "sys/wide.h"
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace ssh {

bool UserHomeDir(std::string* home, std::string* err) {
#ifdef _WIN32
  // The profile directory as the system records it for the user of this process; no variable of
  // the environment is consulted.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    *err = sys::SystemError("cannot find the home directory:", "OpenProcessToken",
                            static_cast<int>(GetLastError()));
    return false;
  }
  // The first call has no buffer and only fills in the size needed; if it leaves 0, the second
  // call is skipped and `ok` is false.
  DWORD size = 0;
  GetUserProfileDirectoryW(token, nullptr, &size);
  std::wstring profile(size, L'\0');
  const bool ok = size > 0 && GetUserProfileDirectoryW(token, profile.data(), &size);
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD code = GetLastError();
  CloseHandle(token);
  if (!ok) {
    *err = sys::SystemError("cannot find the home directory:", "GetUserProfileDirectory",
                            static_cast<int>(code));
    return false;
  }
  // The size counts the terminating null: "C:\Users\ann" needs 13, and the string is cut back to
  // 12.
  profile.resize(profile.find(L'\0') == std::wstring::npos ? profile.size() : profile.find(L'\0'));
  *home = sys::Narrow(profile);
  return true;
#else
  const char* env = std::getenv("HOME");
  if (env != nullptr && *env != '\0') {
    *home = env;
    return true;
  }
  // sysconf gives -1 when the system sets no limit; the buffer then gets 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pwd;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pwd, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    *err = "cannot find the home directory: $HOME is not set and user " + std::to_string(getuid()) +
           " has no home directory in the password database";
    return false;
  }
  *home = found->pw_dir;
  return true;
#endif
}

std::string KnownHostsFile(const std::string& home) {
#ifdef _WIN32
  return home + "\\.ssh\\known_hosts";
#else
  return home + "/.ssh/known_hosts";
#endif
}

}  // namespace ssh
