// How long the SSH library may wait for the server. A run has no time limit of its own, but the
// library does not notice everywhere that the server has hung up: while authenticating (and while
// a key re-exchange holds back a write) it goes on polling the socket it has already closed, which
// never wakes. Those waits are therefore made in short slices, and the session is looked at
// between two of them.
#pragma once

#include <libssh/libssh.h>

namespace ssh {

// The largest timeout whose milliseconds libssh can hold, about 24.8 days: it stands for no limit
// at all, so that waiting for a connect or a reply is left to the operating system's TCP timeouts.
inline constexpr long kNoTimeoutSeconds = 2147483;

// The length of one slice of a wait that the library would not end when the session ends.
inline constexpr long kWaitSliceMicroseconds = 100000;

// True when `session` has ended: the server sent a DISCONNECT, the socket was closed or failed,
// or the session met a fatal error.
bool SessionEnded(ssh_session session);

// While it lives, the library's blocking calls on `session` give up after one slice (returning
// their "again" result) instead of waiting without limit; the destructor restores no limit.
class SlicedWaits {
 public:
  explicit SlicedWaits(ssh_session session);
  ~SlicedWaits();
  SlicedWaits(const SlicedWaits&) = delete;
  SlicedWaits& operator=(const SlicedWaits&) = delete;

 private:
  ssh_session session_;
};

// Sets `session`'s timeout to `seconds` and `microseconds`; false when the library refuses.
bool SetSessionTimeout(ssh_session session, long seconds, long microseconds);

}  // namespace ssh
