/*
 * Sets one socket option through Winsock or the POSIX call, as the build target decides; success
 * returns at once, and failure fills *err before reaching the shared return.
 */
#include "ssh/keepalive.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#endif

namespace ssh {

bool EnableKeepAlive(socket_t fd, std::string* err) {
#ifdef _WIN32
  // Winsock takes the value as bytes, hence the cast below.
  const BOOL on = TRUE;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) ==
      0) {
    return true;
  }
  *err = "turning on TCP keepalive: socket error " + std::to_string(WSAGetLastError());
#else
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0) return true;
  *err = std::string("turning on TCP keepalive: ") + std::strerror(errno);
#endif
  return false;
}

}  // namespace ssh
