#include "deploy/full_upload.h"

#include "deploy/upload_file.h"

namespace deploy {

void uploadAll(Deployment& d, const std::vector<LogRelease>& localLogData) {
  std::string ignored;
  d.remote.RemoveTree(d.remoteDir + "archive", &ignored);
  d.remote.RemoveTree(d.remoteDir + "asset", &ignored);

  std::string indexFile, err;
  if (!d.remote.Create(d.remoteDir + "index.html", &indexFile, &err)) {
    d.errorList.push_back("create remote file: index.html [temporary maintenance file]\n   " + err);
    return;
  }
  d.remote.Write(indexFile, 0, kMaintenanceText, &ignored);

  for (const LogRelease& entry : localLogData) {
    if (entry.MD5f.empty()) MakeDirectory(d, entry.Path);
  }
  for (const LogRelease& entry : localLogData) {
    if (!entry.MD5f.empty()) uploadFile(d, entry.Path);
  }
  UploadReleaseLog(d);
  d.remote.Close(indexFile, &ignored);
}

}  // namespace deploy
