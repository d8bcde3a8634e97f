// The libssh session shared by a Connection and the channels opened on it. The session lives until
// the last of them is gone; once the connection is closed, libssh has released every channel of
// the session, so a channel must then no longer touch its ssh_channel.
#pragma once

#include <libssh/libssh.h>

namespace ssh {

struct SessionState {
  SessionState() = default;
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;
  ~SessionState() {
    if (session == nullptr) return;
    if (!disconnected) ssh_disconnect(session);
    ssh_free(session);
  }

  ssh_session session = nullptr;
  bool disconnected = false;
};

}  // namespace ssh
