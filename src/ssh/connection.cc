#include "ssh/connection.h"

#include <libssh/libssh.h>

#include "ssh/address.h"
#include "ssh/authenticate.h"
#include "ssh/channel.h"
#include "ssh/error_text.h"
#include "ssh/home_dir.h"
#include "ssh/host_key.h"
#include "ssh/keepalive.h"
#include "ssh/private_key.h"
#include "ssh/round_trip.h"
#include "ssh/session_wait.h"
#include "sys/paths.h"

namespace ssh {
namespace {

// The compression methods offered in each direction when the run asks for compression: the
// delayed form first, which starts only after the login, as OpenSSH's client prefers it. "none"
// stays in the list so that a server with compression switched off is still agreed with.
constexpr char kCompressionMethods[] = "zlib@openssh.com,zlib,none";

// Offers compression in both directions. libssh keeps only the methods it was built with, so
// without zlib the offer is "none" alone; should it refuse the list all the same, the direction
// keeps the library's default and the connection goes on without compression.
void requestCompression(ssh_session s) {
  ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, kCompressionMethods);
  ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, kCompressionMethods);
  // zlib's level 3, the best of its fast kind, where libssh takes 7: an 18 MB text site took
  // 1.30 s at 20 ms and 40 Mbit/s (7: 2.05 s, rsync -az 1.35 s) and 0.41 s on the loopback
  // interface (7: 1.57 s); at 10 Mbit/s level 6 sends a little less (2.89 s against 3.34 s).
  const int level = 3;
  ssh_options_set(s, SSH_OPTIONS_COMPRESSION_LEVEL, &level);
}

bool configure(ssh_session s, const Endpoint& endpoint, const Target& target,
               const std::string& known_hosts, std::string* err) {
  const int no_log = SSH_LOG_NOLOG;
  const unsigned int port = static_cast<unsigned int>(endpoint.port);
  const bool no_config = false;
  const int on = 1;
  // libssh refuses a host name it finds malformed (a blank in it, for one) without saying why.
  if (ssh_options_set(s, SSH_OPTIONS_HOST, endpoint.host.c_str()) != SSH_OK) {
    const std::string why = LibraryError(s);
    *err = "setting up the SSH session: " +
           (!why.empty()
                ? why
                : "\"" + endpoint.host +
                      "\" is not a valid host name or address (blanks and most punctuation are "
                      "not allowed)");
    return false;
  }
  // The configuration files are not read, so no host, user or algorithm comes from elsewhere.
  const bool ok =
      ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &no_log) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no_config) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) == SSH_OK &&
      // The host key is checked, and the algorithms ordered, by our own reading of the file.
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, sys::kNullDevice) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, sys::kNullDevice) == SSH_OK &&
      // libssh gives up on a connect or a handshake after 10 seconds when no timeout is set.
      SetSessionTimeout(s, kNoTimeoutSeconds, 0) &&
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &on) == SSH_OK;
  if (!ok) {
    *err = "setting up the SSH session: " + LibraryError(s);
    return false;
  }
  if (target.compression) requestCompression(s);
  // A pinned key needs no file; the server shows the key of the type the library prefers.
  if (!target.hostKeyFingerprint.empty()) return true;
  return PreferListedHostKeys(s, endpoint.host, endpoint.port, known_hosts, err);
}

// Logs in on the connected session `s`, whose host key has been accepted, as the target says.
bool logIn(ssh_session s, const Target& target, std::string* err) {
  if (target.privateKeyFile.empty()) return Authenticate(s, target.user, target.password, err);
  const UniqueKey key = ReadPrivateKey(target.privateKeyFile, target.password, err);
  return key != nullptr && AuthenticateWithKey(s, target.user, key.get(), err);
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const Target& target, std::string* err) {
  Endpoint endpoint;
  if (!ParseAddress(target.host, target.port, &endpoint, err)) return nullptr;
  const std::string address = target.host + ":" + std::to_string(target.port);
  if (endpoint.port == 0) {
    // libssh would take port 0 for its default, 22.
    *err = "connecting to " + address + ": port 0 cannot be connected to";
    return nullptr;
  }
  // A pinned key needs no known_hosts file, nor a home to find it in.
  std::string known_hosts;
  if (target.hostKeyFingerprint.empty()) {
    std::string home;
    if (!UserHomeDir(&home, err)) return nullptr;
    known_hosts = KnownHostsFile(home);
  }

  ssh_set_log_level(SSH_LOG_NOLOG);
  auto state = std::make_shared<SessionState>();
  state->session = ssh_new();
  if (state->session == nullptr) {
    *err = "setting up the SSH session: out of memory";
    return nullptr;
  }
  ssh_session s = state->session;
  if (!configure(s, endpoint, target, known_hosts, err)) return nullptr;
  if (ssh_connect(s) != SSH_OK) {
    *err = "connecting to " + address + ": " + LibraryError(s);
    return nullptr;
  }
  // Not worth a stop: without it the run works as before, only a vanished server goes unnoticed.
  std::string keepalive_err;
  EnableKeepAlive(ssh_get_fd(s), &keepalive_err);
  const bool accepted =
      target.hostKeyFingerprint.empty()
          ? VerifyHostKey(s, endpoint.host, endpoint.port, known_hosts, err)
          : VerifyPinnedHostKey(s, endpoint.host, endpoint.port, target.hostKeyFingerprint, err);
  if (!accepted) return nullptr;
  if (!logIn(s, target, err)) return nullptr;
  return std::unique_ptr<Connection>(new Connection(std::move(state)));
}

std::unique_ptr<sftp::Channel> Connection::OpenSftpChannel(std::string* err) {
  if (state_->disconnected) {
    *err = "the SSH connection is closed";
    return nullptr;
  }
  ssh_channel channel = ssh_channel_new(state_->session);
  if (channel == nullptr) {
    *err = "opening an SSH channel: " + LibraryError(state_->session);
    return nullptr;
  }
  if (ssh_channel_open_session(channel) != SSH_OK) {
    *err = "opening an SSH session channel: " + LibraryError(state_->session);
    ssh_channel_free(channel);
    return nullptr;
  }
  if (ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
    *err = "starting the sftp subsystem: " + LibraryError(state_->session);
    ssh_channel_free(channel);
    return nullptr;
  }
  return std::make_unique<SshChannel>(state_, channel);
}

std::vector<std::unique_ptr<SshChannel>> Connection::OpenSftpChannels(size_t count,
                                                                      std::string* err) {
  std::vector<std::unique_ptr<SshChannel>> opened;
  if (state_->disconnected) {
    *err = "the SSH connection is closed";
    return opened;
  }
  ssh_session s = state_->session;
  enum class Stage { kOpening, kStarting, kReady, kFailed };
  struct Pending {
    ssh_channel channel;
    Stage stage = Stage::kOpening;
    std::string error;
  };
  std::vector<Pending> pending;
  for (size_t i = 0; i < count; ++i) {
    ssh_channel channel = ssh_channel_new(s);
    if (channel == nullptr) {
      if (i == 0) {
        *err = "opening an SSH channel: " + LibraryError(s);
        return opened;
      }
      break;
    }
    pending.push_back(Pending{channel, Stage::kOpening, ""});
  }
  // Without blocking, each call sends its request or takes in the answer that came, and says
  // SSH_AGAIN while it waits; one wait on the connection then serves every channel.
  ssh_set_blocking(s, 0);
  ssh_event event = ssh_event_new();
  if (event != nullptr) ssh_event_add_session(event, s);
  for (;;) {
    bool waiting = false;
    for (Pending& p : pending) {
      if (p.stage == Stage::kOpening) {
        const int rc = ssh_channel_open_session(p.channel);
        if (rc == SSH_OK) {
          p.stage = Stage::kStarting;
        } else if (rc != SSH_AGAIN) {
          p.stage = Stage::kFailed;
          p.error = "opening an SSH session channel: " + LibraryError(s);
        }
      }
      if (p.stage == Stage::kStarting) {
        const int rc = ssh_channel_request_subsystem(p.channel, "sftp");
        if (rc == SSH_OK) {
          p.stage = Stage::kReady;
        } else if (rc != SSH_AGAIN) {
          p.stage = Stage::kFailed;
          p.error = "starting the sftp subsystem: " + LibraryError(s);
        }
      }
      waiting = waiting || p.stage == Stage::kOpening || p.stage == Stage::kStarting;
    }
    if (!waiting) break;
    if (SessionEnded(s) || event == nullptr || ssh_event_dopoll(event, 100) == SSH_ERROR) {
      for (Pending& p : pending) {
        if (p.stage == Stage::kOpening || p.stage == Stage::kStarting) {
          p.stage = Stage::kFailed;
          p.error = "opening an SSH session channel: " + LibraryError(s);
        }
      }
    }
  }
  if (event != nullptr) {
    ssh_event_remove_session(event, s);
    ssh_event_free(event);
  }
  ssh_set_blocking(s, 1);
  const bool first_ready = pending.front().stage == Stage::kReady;
  if (!first_ready) *err = pending.front().error;
  for (Pending& p : pending) {
    if (p.stage == Stage::kReady && first_ready) {
      opened.push_back(std::make_unique<SshChannel>(state_, p.channel));
    } else {
      ssh_channel_free(p.channel);
    }
  }
  return opened;
}

std::optional<std::chrono::microseconds> Connection::RoundTrip() const {
  if (state_->disconnected) return std::nullopt;
  return SocketRoundTrip(ssh_get_fd(state_->session));
}

void Connection::Close() {
  if (state_->disconnected) return;
  ssh_disconnect(state_->session);
  state_->disconnected = true;
}

}  // namespace ssh
