// The byte stream of the SFTP session over an SSH channel running the "sftp" subsystem.
#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <vector>

#include "sftp/channel.h"
#include "ssh/session_state.h"

namespace ssh {

class SshChannel : public sftp::Channel {
 public:
  // Takes ownership of `channel`, an open channel of `state`'s session.
  SshChannel(std::shared_ptr<SessionState> state, ssh_channel channel);
  ~SshChannel() override;
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  bool Write(std::string_view data, std::string* err) override;
  // The channel's remote window as the library last heard of it: it grows when the library reads
  // the server's window adjustments (while reading, or while a write waits). 0 once the
  // connection is closed.
  size_t SendWindow() const override;
  long Read(char* buf, size_t size, std::string* err) override;
  // Takes in what the connection has received, without waiting, and says whether this channel
  // has bytes to read, or its end or the connection's.
  bool InputReady() override;
  // Waits until one of `channels`, all of one connection, has input (InputReady), at most
  // `timeout_ms` milliseconds. False when the wait itself failed.
  static bool WaitForInput(const std::vector<SshChannel*>& channels, int timeout_ms);
  // Sends the end of input once; a second call does nothing.
  void SendEof() override;
  // Waits for the server's end of file or close of the channel, reading and dropping whatever
  // still arrives.
  void WaitClosed(int timeout_ms) override;

 private:
  // True when the connection has been closed and the channel no longer exists.
  bool gone() const { return state_->disconnected; }

  std::shared_ptr<SessionState> state_;
  ssh_channel channel_;
  bool eof_sent_ = false;
};

}  // namespace ssh
