/*
 * Tells whether a session has ended, and moves its timeout between short slices and no limit.
 */
#include "ssh/session_wait.h"

namespace ssh {

bool SessionEnded(ssh_session session) {
  return !ssh_is_connected(session) ||
         (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

bool SetSessionTimeout(ssh_session session, long seconds, long microseconds) {
  // The seconds go first; when the library refuses them, the microseconds are not tried and keep
  // their value.
  return ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds) == SSH_OK;
}

SlicedWaits::SlicedWaits(ssh_session session) : session_(session) {
  SetSessionTimeout(session_, 0, kWaitSliceMicroseconds);
}

SlicedWaits::~SlicedWaits() { SetSessionTimeout(session_, kNoTimeoutSeconds, 0); }

}  // namespace ssh
