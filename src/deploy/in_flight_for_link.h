// How many requests a run keeps in flight on the link it found: what "RequestsInFlight" asks for,
// but no more than the link's round trip needs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace deploy {

// A server carries out at most about 16 requests a millisecond (OpenSSH's sftp-server: about
// 10,000 a second for a site's small files on the loopback interface here), so that many for each
// millisecond of the round trip keep it busy. More only wait in its buffers: on a fast link 256 in
// flight made a site's upload take 0.82 s where 16 took 0.57 s, the server growing and clearing
// megabytes of buffers.
inline constexpr size_t kRequestsPerMillisecond = 16;

// `requested` as configured (1 waits for each answer and stays 1); `round_trip` as the connection
// measured it. Never below 16 where more were asked, so a slow server on a fast link still has
// a queue.
inline size_t RequestsInFlightFor(size_t requested, std::chrono::microseconds round_trip) {
  constexpr size_t kFewest = 16;
  if (requested <= kFewest) return requested;
  const auto us = static_cast<size_t>(std::max<std::chrono::microseconds::rep>(round_trip.count(), 0));
  const size_t needed = (us * kRequestsPerMillisecond + 999) / 1000;
  return std::clamp(needed, kFewest, requested);
}

}  // namespace deploy
