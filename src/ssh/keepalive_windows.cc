// TCP keepalive on a Winsock socket.
#include <winsock2.h>

#include "ssh/keepalive.h"

namespace ssh {

bool EnableKeepAlive(socket_t fd, std::string* err) {
  const BOOL on = TRUE;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) ==
      0) {
    return true;
  }
  *err = "turning on TCP keepalive: socket error " + std::to_string(WSAGetLastError());
  return false;
}

}  // namespace ssh
