#include "deploy/full_upload.h"

#include "deploy/release_log_upload.h"
#include "deploy/upload_file.h"

namespace deploy {

void uploadAll(Deployment& d, const std::vector<releaselog::LogRelease>& localLogData) {
  // The remote log goes with the archive tree: the new one is moved in only while none is there.
  d.remoteLogAtStart.reset();
  sftp::Error ignored;
  d.remote.RemoveTree(d.remoteDir + "archive", &ignored);
  d.remote.RemoveTree(d.remoteDir + "asset", &ignored);

  std::string indexFile;
  sftp::Error err;
  if (!d.remote.Create(d.remoteDir + "index.html", &indexFile, &err)) {
    AddFailure(d, "create remote file", "index.html [temporary maintenance file]", err.text());
    return;
  }
  // Closed at once: a server that stores a file's content when it is closed would otherwise let
  // a late close of the maintenance page overwrite the release's own index.html.
  d.remote.Write(indexFile, 0, kMaintenanceText, &ignored);
  d.remote.Close(indexFile, &ignored);

  for (const releaselog::LogRelease& entry : localLogData) {
    if (entry.MD5f.empty()) MakeDirectory(d, std::string(entry.Path));
  }
  for (const releaselog::LogRelease& entry : localLogData) {
    if (!entry.MD5f.empty()) uploadFile(d, std::string(entry.Path));
  }
  UploadReleaseLog(d);
}

}  // namespace deploy
