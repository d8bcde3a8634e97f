// The SFTP sessions of a run on its one SSH connection. The first carries every request of the
// run; with more ("Channels"), the upload's files are spread over all of them (ChannelSpread), so
// that they travel in several SSH channels, each with a window of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "deploy/channel_spread.h"
#include "deploy/sftp_remote_files.h"
#include "sftp/client.h"
#include "ssh/channel.h"
#include "ssh/connection.h"

namespace deploy {

class SftpSessions {
 public:
  // Opens `count` sessions on `conn`: with one, the channel and session one request at a time
  // always opened; with more, their channel requests and SFTP starts go together, so that they
  // take the round trips of one. Only the first must open: a server that takes fewer (OpenSSH's
  // MaxSessions) is used with those it took. Null with *err saying why the first failed.
  static std::unique_ptr<SftpSessions> Open(ssh::Connection& conn, int count, std::string* err);

  sftp::Client& first() { return *clients_.front(); }
  SftpRemoteFiles& remote() { return *remotes_.front(); }
  // The queue that spreads the files over the sessions; null with one session.
  RequestQueue* spread() { return spread_.get(); }
  size_t count() const { return clients_.size(); }
  // Ends every session.
  void Close();

 private:
  SftpSessions() = default;
  // Drops session `i`, which did not start.
  void drop(size_t i);

  std::vector<std::unique_ptr<sftp::Channel>> channels_;
  std::vector<ssh::SshChannel*> ssh_channels_;  // the same channels, for the wait on all of them
  std::vector<std::unique_ptr<sftp::Client>> clients_;
  std::vector<std::unique_ptr<SftpRemoteFiles>> remotes_;
  std::unique_ptr<ChannelSpread> spread_;
};

}  // namespace deploy
