// TCP keepalive on a POSIX socket.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ssh/keepalive.h"

namespace ssh {

bool EnableKeepAlive(socket_t fd, std::string* err) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0) return true;
  *err = std::string("turning on TCP keepalive: ") + std::strerror(errno);
  return false;
}

}  // namespace ssh
