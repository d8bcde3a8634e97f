// TCP keepalive on the connection's socket, as OpenSSH's client sets it by default: a server that
// vanished without closing the connection is then noticed by the operating system, and the run's
// pending request fails instead of waiting for ever. libssh does not set it itself.
#pragma once

#include <libssh/libssh.h>

#include <string>

namespace ssh {

// Turns on SO_KEEPALIVE for the connected socket `fd`. Returns false with the system's reason in
// *err when the option cannot be set.
bool EnableKeepAlive(socket_t fd, std::string* err);

}  // namespace ssh
