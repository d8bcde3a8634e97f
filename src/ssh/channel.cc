#include "ssh/channel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "ssh/error_text.h"
#include "ssh/session_wait.h"

namespace ssh {

SshChannel::SshChannel(std::shared_ptr<SessionState> state, ssh_channel channel)
    : state_(std::move(state)), channel_(channel) {}

SshChannel::~SshChannel() {
  if (!gone()) ssh_channel_free(channel_);
}

bool SshChannel::Write(std::string_view data, std::string* err) {
  if (gone()) {
    *err = "the SSH connection is closed";
    return false;
  }
  // A write that waits for a key re-exchange would not notice the server hanging up meanwhile; in
  // slices, each part written (maybe nothing) comes back and the session is looked at.
  SlicedWaits sliced(state_->session);
  while (!data.empty()) {
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(data.size(), INT32_MAX));
    int n = ssh_channel_write(channel_, data.data(), piece);
    if (n < 0) {
      *err = LibraryError(state_->session);
      return false;
    }
    if (n == 0 && (SessionEnded(state_->session) || ssh_channel_is_closed(channel_))) {
      *err = SessionEnded(state_->session) ? LibraryError(state_->session)
                                           : "the SSH channel accepted no data";
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

size_t SshChannel::SendWindow() const {
  if (gone()) return 0;
  return ssh_channel_window_size(channel_);
}

long SshChannel::Read(char* buf, size_t size, std::string* err) {
  if (gone()) {
    *err = "the SSH connection is closed";
    return -1;
  }
  const uint32_t want = static_cast<uint32_t>(std::min<size_t>(size, INT32_MAX));
  int n = ssh_channel_read(channel_, buf, want, 0);
  if (n == SSH_ERROR) {
    *err = LibraryError(state_->session);
    return -1;
  }
  return n;
}

bool SshChannel::InputReady() {
  if (gone() || ssh_channel_is_closed(channel_)) return true;
  // The number of bytes waiting, SSH_EOF at the end, SSH_ERROR when the connection broke: each
  // lets Read() return at once.
  return ssh_channel_poll(channel_, 0) != 0;
}

bool SshChannel::WaitForInput(const std::vector<SshChannel*>& channels, int timeout_ms) {
  std::vector<ssh_channel> open;
  for (SshChannel* channel : channels) {
    if (channel->InputReady()) return true;
    open.push_back(channel->channel_);
  }
  open.push_back(nullptr);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // The library's one wait for several channels of a session; it is marked deprecated in favour
  // of event loops, which would take the session's polling away from every blocking call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const int rc = ssh_channel_select(open.data(), nullptr, nullptr, &timeout);
#pragma GCC diagnostic pop
  return rc == SSH_OK || rc == SSH_EINTR;
}

void SshChannel::SendEof() {
  if (gone() || eof_sent_) return;
  eof_sent_ = true;
  ssh_channel_send_eof(channel_);
}

void SshChannel::WaitClosed(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char sink[16384];
  while (!gone() && !ssh_channel_is_eof(channel_) && !ssh_channel_is_closed(channel_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    // Returns at once with data, at the end of file, or after the time left.
    if (ssh_channel_read_timeout(channel_, sink, sizeof sink, 0, static_cast<int>(left)) ==
        SSH_ERROR) {
      return;
    }
  }
}

}  // namespace ssh
