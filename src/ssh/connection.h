// The one SSH connection of a run: TCP to the server, the host key checked against the user's
// known_hosts file, authentication by password or by a private key, and the "sftp" subsystem
// channel on top. The password is handed to the SSH library for authentication only (or, with a
// key, to open the key) and appears in no text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sftp/channel.h"
#include "ssh/channel.h"
#include "ssh/session_state.h"

namespace ssh {

struct Target {
  std::string host;
  int64_t port = 22;
  std::string user;
  std::string password;             // with a private key, its passphrase ("" for none)
  std::string privateKeyFile = "";  // "" logs in with the password
  bool compression = false;         // asks the server for zlib compression, else none
  // "SHA256:..." as ssh-keygen -l prints it: the host key must have this fingerprint, and the
  // known_hosts file is not read; "" checks the key against known_hosts.
  std::string hostKeyFingerprint = "";
};

class Connection {
 public:
  // Connects to host:port with no time limit of its own, checks the server's host key against
  // <home>/.ssh/known_hosts (home as UserHomeDir finds it), or against `hostKeyFingerprint` where
  // one is given, and logs in as `user`: with the key in
  // `privateKeyFile`, opened with `password` as its passphrase, when one is named, else with
  // `password`. The key file is read, and the password sent, only after the host key has been
  // accepted; with a key, the password is never sent. With `compression` the key exchange offers
  // zlib@openssh.com and zlib before none, so a server that has neither is used without it, and so
  // is every server when the SSH library was built without zlib; without it the offer is the
  // library's default. On failure returns null with *err saying what went wrong, for the
  // operator.
  static std::unique_ptr<Connection> Open(const Target& target, std::string* err);

  // Leaves the connection open while a channel opened on it is still alive.
  ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens a "session" channel and starts the "sftp" subsystem on it. The channel may outlive
  // this object, but stops working once Close() has been called.
  std::unique_ptr<sftp::Channel> OpenSftpChannel(std::string* err);
  // Opens up to `count` such channels at once, their requests on the wire together, so that they
  // take the round trips of one. The first is required: when it cannot be opened, returns nothing
  // with *err as OpenSftpChannel says it. The others are best effort: a server that refuses more
  // sessions (OpenSSH's MaxSessions) leaves fewer, without an error.
  std::vector<std::unique_ptr<SshChannel>> OpenSftpChannels(size_t count, std::string* err);

  // The connection's round trip as the system measured it; nothing where it does not tell.
  std::optional<std::chrono::microseconds> RoundTrip() const;

  // Closes the TCP connection. Errors are ignored; a second call does nothing.
  void Close();

 private:
  explicit Connection(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

  std::shared_ptr<SessionState> state_;
};

}  // namespace ssh
