// TCP_INFO's round trip: the least one seen, which is the link's own, where the kernel tells it
// (Linux 4.10 and later); else the smoothed one, which delayed acknowledgements lengthen.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "ssh/round_trip.h"

namespace ssh {

std::optional<std::chrono::microseconds> SocketRoundTrip(socket_t fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  const bool has_min = size >= offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt;
  const uint32_t us = has_min && info.tcpi_min_rtt != 0 ? info.tcpi_min_rtt : info.tcpi_rtt;
  if (us == 0) return std::nullopt;
  return std::chrono::microseconds(us);
}

}  // namespace ssh
