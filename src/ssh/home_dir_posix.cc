// The user's home directory and known_hosts file on POSIX systems.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ssh/home_dir.h"

namespace ssh {

bool UserHomeDir(std::string* home, std::string* err) {
  const char* env = std::getenv("HOME");
  if (env != nullptr && *env != '\0') {
    *home = env;
    return true;
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // `pwd` holds pointers into this buffer, so the buffer must live until pw_dir has been copied to
  // *home.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pwd;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry and then leaves `found` null, so both are
  // tested before pw_dir is read. An empty directory counts as none.
  if (getpwuid_r(getuid(), &pwd, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    *err = "cannot find the home directory: $HOME is not set and user " + std::to_string(getuid()) +
           " has no home directory in the password database";
    return false;
  }
  *home = found->pw_dir;
  return true;
}

std::string KnownHostsFile(const std::string& home) { return home + "/.ssh/known_hosts"; }

}  // namespace ssh
