#include "ssh/home_dir.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace ssh {

bool UserHomeDir(std::string* home, std::string* err) {
#ifdef _WIN32
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr || *profile == '\0') {
    *err = "cannot find the home directory: %USERPROFILE% is not set";
    return false;
  }
  *home = profile;
  return true;
#else
  const char* env = std::getenv("HOME");
  if (env != nullptr && *env != '\0') {
    *home = env;
    return true;
  }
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
