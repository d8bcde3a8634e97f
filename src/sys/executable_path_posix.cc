// The running executable's path on Linux (/proc/self/exe) and macOS.
#include <cerrno>
#include <vector>

#include "sys/executable_path.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <climits>
#include <cstdlib>
#else
#include <unistd.h>
#endif

#include "sys/files.h"

namespace sys {

bool ExecutablePath(std::string* path, std::string* err) {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With no buffer the call fails but stores the size it needs.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    *err = "cannot get the executable path";
    return false;
  }
  char resolved[PATH_MAX];
  // The path from the loader may hold symbolic links or relative parts, which realpath resolves.
  if (realpath(buffer.data(), resolved) == nullptr) {
    *err = SystemError("realpath", buffer.data(), errno);
    return false;
  }
  *path = resolved;
  return true;
#else
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      *err = SystemError("readlink", "/proc/self/exe", errno);
      return false;
    }
    // readlink cuts a long path without an error and adds no terminator, so a full buffer may hold
    // only part of it: 4095 bytes in 4096 are taken as whole, while 4096 lead to another try with
    // 8192.
    if (static_cast<size_t>(n) < buffer.size()) {
      path->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace sys
