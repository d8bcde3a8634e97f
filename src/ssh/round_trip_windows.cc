// SIO_TCP_INFO's round trip (Windows 10 1703 and later).
// mingw-w64's mstcpip.h declares TCP_INFO_v0 only for that version and later; an older Windows
// refuses the ioctl, and the run keeps the values as set.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003  // NTDDI_WIN10_RS2
#endif
#include <winsock2.h>
#include <mstcpip.h>

#include "ssh/round_trip.h"

namespace ssh {

std::optional<std::chrono::microseconds> SocketRoundTrip(socket_t fd) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD returned = 0;
  if (WSAIoctl(fd, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr,
               nullptr) != 0 ||
      returned < sizeof info) {
    return std::nullopt;
  }
  // The least round trip seen is the link's own; the smoothed one, delayed acknowledgements
  // lengthen.
  const ULONG us = info.MinRttUs != 0 ? info.MinRttUs : info.RttUs;
  if (us == 0) return std::nullopt;
  return std::chrono::microseconds(us);
}

}  // namespace ssh
