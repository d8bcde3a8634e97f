#include "deploy/staging.h"

#include "crypto/digest.h"
#include "releaselog/release_log.h"

namespace deploy {

std::string StagingDir(const Deployment& d) {
  return d.remoteDir + "archive/.quorvanelle-replacing";
}

std::string StagedPath(const Deployment& d, std::string_view path) {
  return StagingDir(d) + "/" + crypto::LowerHex(crypto::Md5Of(path)).substr(0, 16);
}

std::optional<FileOwner> PrepareStaging(Deployment& d, const std::vector<std::string>& looks,
                                        std::vector<QueuedAnswer>* looked) {
  const std::string dir = StagingDir(d);
  // The MKDIR and the LSTAT go in one round trip: a server carries out one session's requests in
  // order, so the LSTAT sees what the MKDIR left. A refused MKDIR means a cut run left the
  // directory, or something else has the name: only what the LSTAT finds counts, and only a real
  // directory is used. The looks at the live files need nothing of it and go along.
  constexpr uint64_t kLook = 1;
  constexpr uint64_t kLive = 2;  // kLive + i for looks[i]
  d.remote.QueueMkdir(dir, kNoTag);
  d.remote.QueueLstat(dir, kLook);
  for (size_t i = 0; i < looks.size(); ++i) d.remote.QueueLstat(looks[i], kLive + i);
  if (looked != nullptr) looked->assign(looks.size(), QueuedAnswer());
  std::optional<QueuedAnswer> look;
  QueuedAnswer answer;
  while (d.remote.NextCompletion(&answer)) {
    if (answer.tag == kLook) {
      look = std::move(answer);
    } else if (answer.tag >= kLive && looked != nullptr) {
      (*looked)[answer.tag - kLive] = std::move(answer);
    }
  }
  if (!look || !look->error.ok() || !look->is_directory) return std::nullopt;
  return look->owner;
}

void RemoveStaging(Deployment& d) {
  sftp::Error err;
  d.remote.Rmdir(StagingDir(d), &err);
  FinishRemoveStaging(d, err);
}

void QueueRemoveStaging(Deployment& d, uint64_t tag) { d.remote.QueueRmdir(StagingDir(d), tag); }

void FinishRemoveStaging(Deployment& d, const sftp::Error& rmdir_error) {
  if (!rmdir_error.IsRefused() || rmdir_error.IsNotFound()) return;
  sftp::Error ignored;
  d.remote.RemoveTree(StagingDir(d), &ignored);
}

}  // namespace deploy
