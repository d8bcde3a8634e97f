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

bool PrepareStaging(Deployment& d) {
  const std::string dir = StagingDir(d);
  sftp::Error err;
  if (d.remote.Mkdir(dir, &err)) return true;
  if (!err.IsRefused()) return false;
  // Refused: a cut run left it, or something else has the name. Only a real directory is used.
  bool is_directory = false;
  return d.remote.Lstat(dir, &is_directory, &err) && is_directory;
}

void RemoveStaging(Deployment& d) {
  const std::string dir = StagingDir(d);
  sftp::Error err;
  if (d.remote.Rmdir(dir, &err) || !err.IsRefused() || err.IsNotFound()) return;
  sftp::Error ignored;
  d.remote.RemoveTree(dir, &ignored);
}

}  // namespace deploy
