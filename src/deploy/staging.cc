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

std::optional<FileOwner> PrepareStaging(Deployment& d) {
  const std::string dir = StagingDir(d);
  sftp::Error err;
  // Refused: a cut run left it, or something else has the name. Only a real directory is used.
  if (!d.remote.Mkdir(dir, &err) && !err.IsRefused()) return std::nullopt;
  bool is_directory = false;
  FileOwner owner;
  if (!d.remote.LstatOwner(dir, &is_directory, &owner, &err) || !is_directory) return std::nullopt;
  return owner;
}

void RemoveStaging(Deployment& d) {
  const std::string dir = StagingDir(d);
  sftp::Error err;
  if (d.remote.Rmdir(dir, &err) || !err.IsRefused() || err.IsNotFound()) return;
  sftp::Error ignored;
  d.remote.RemoveTree(dir, &ignored);
}

}  // namespace deploy
