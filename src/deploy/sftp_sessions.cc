#include "deploy/sftp_sessions.h"

#include <utility>

namespace deploy {
namespace {

// How long one wait for an answer on any session lasts before every session is looked at again.
constexpr int kWaitSliceMs = 1000;

}  // namespace

std::unique_ptr<SftpSessions> SftpSessions::Open(ssh::Connection& conn, int count,
                                                 std::string* err) {
  std::unique_ptr<SftpSessions> s(new SftpSessions());
  if (count <= 1) {
    std::unique_ptr<sftp::Channel> channel = conn.OpenSftpChannel(err);
    if (!channel) return nullptr;
    s->channels_.push_back(std::move(channel));
  } else {
    std::vector<std::unique_ptr<ssh::SshChannel>> opened =
        conn.OpenSftpChannels(static_cast<size_t>(count), err);
    if (opened.empty()) return nullptr;
    for (auto& channel : opened) {
      s->ssh_channels_.push_back(channel.get());
      s->channels_.push_back(std::move(channel));
    }
  }
  for (const auto& channel : s->channels_) {
    s->clients_.push_back(std::make_unique<sftp::Client>(channel.get()));
  }
  // Every INIT goes out before the first version reply is read.
  std::vector<bool> started(s->clients_.size());
  sftp::Error sftp_err;
  for (size_t i = 0; i < s->clients_.size(); ++i) {
    started[i] = s->clients_[i]->StartInit(&sftp_err);
    if (i == 0 && !started[0]) {
      *err = sftp_err.text();
      return nullptr;
    }
  }
  for (size_t i = s->clients_.size(); i-- > 0;) {
    if (started[i] && s->clients_[i]->Init(&sftp_err)) continue;
    if (i == 0) {
      *err = sftp_err.text();
      return nullptr;
    }
    s->drop(i);
  }
  for (const auto& client : s->clients_) {
    s->remotes_.push_back(std::make_unique<SftpRemoteFiles>(client.get()));
  }
  if (s->clients_.size() > 1) {
    std::vector<RequestQueue*> queues;
    for (const auto& remote : s->remotes_) queues.push_back(remote.get());
    SftpSessions* self = s.get();
    s->spread_ = std::make_unique<ChannelSpread>(std::move(queues), [self] {
      return ssh::SshChannel::WaitForInput(self->ssh_channels_, kWaitSliceMs);
    });
  }
  return s;
}

void SftpSessions::drop(size_t i) {
  clients_.erase(clients_.begin() + static_cast<long>(i));
  ssh_channels_.erase(ssh_channels_.begin() + static_cast<long>(i));
  channels_.erase(channels_.begin() + static_cast<long>(i));
}

void SftpSessions::Close() {
  // Every session is told to end before the wait for the first, so the waits overlap.
  for (const auto& channel : channels_) channel->SendEof();
  for (const auto& client : clients_) client->Close();
}

}  // namespace deploy
