// The round trip of the connection as the operating system measures it on the socket (the least
// TCP has seen since the connect, sampled from every acknowledgement), for a run that sizes what
// it keeps in flight to the link.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <optional>

namespace ssh {

// Nothing where the system does not tell it (an old Windows, or wine).
std::optional<std::chrono::microseconds> SocketRoundTrip(socket_t fd);

}  // namespace ssh
