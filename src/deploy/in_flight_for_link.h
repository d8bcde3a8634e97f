// How many requests a run keeps in flight, and over how many sessions, on the link it found: what
// "RequestsInFlight" and "Channels" ask for, but no more than the link's round trip needs.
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

// One session's window (OpenSSH: 2 MiB) carries a gigabyte a second over a round trip of 2 ms:
// below that, more sessions only cost their opening (the website on the loopback interface took
// 0.60 s over 4 against 0.52 s over 1).
inline constexpr std::chrono::microseconds kRoundTripForSessions{2000};

// `requested` as configured; the link's `round_trip` as measured.
inline int SessionsFor(int requested, std::chrono::microseconds round_trip) {
  return round_trip < kRoundTripForSessions ? 1 : requested;
}

}  // namespace deploy
