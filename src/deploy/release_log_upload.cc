#include "deploy/release_log_upload.h"

#include <string>

#include "deploy/upload_file.h"
#include "msg/screens.h"

namespace deploy {

void UploadReleaseLog(Deployment& d) {
  if (!d.errorList.empty()) {
    AddFailure(d, "upload file", kReleaseLogPath,
               "not sent because " + std::to_string(d.errorList.size()) +
                   " upload(s) failed; the next run retries them");
    return;
  }
  const std::string log_path = d.remoteDir + kReleaseLogPath;
  const std::string part_path = d.remoteDir + kReleaseLogPartPath;
  if (!SendFile(d, kReleaseLogPath, part_path)) return;

  // Why a move failed does not matter: whatever the reason, the in-place write below either
  // succeeds or reports it.
  sftp::Error ignored;
  bool moved;
  if (d.remote.HasPosixRename()) {
    moved = d.remote.PosixRename(part_path, log_path, &ignored);
  } else {
    // Plain RENAME refuses an existing target on most servers; the log is absent in between,
    // which the next run answers with a full upload.
    d.remote.Remove(log_path, &ignored);
    moved = d.remote.Rename(part_path, log_path, &ignored);
  }
  if (moved) {
    msg::PrintUloadFile(d.out, kReleaseLogPath);
    return;
  }
  // A server that cannot move files still converges: the log is written in place, and the
  // temporary file goes. A broken connection shows as the in-place write's failure.
  uploadFile(d, kReleaseLogPath);
  d.remote.Remove(part_path, &ignored);
}

}  // namespace deploy
