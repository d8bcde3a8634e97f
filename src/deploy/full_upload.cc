#include "deploy/full_upload.h"

#include "deploy/release_log_upload.h"
#include "deploy/upload_file.h"

namespace deploy {

namespace {

constexpr char kMaintenancePage[] = "index.html";
constexpr char kMaintenanceName[] = "index.html [temporary maintenance file]";

// Removes the maintenance page; a page that is gone already counts as removed. A refusal is a
// failure, which keeps the log back.
void removeMaintenancePage(Deployment& d) {
  sftp::Error err;
  if (!d.remote.Remove(d.remoteDir + kMaintenancePage, &err) && !err.IsNotFound()) {
    AddFailure(d, "remove remote file", kMaintenanceName, err.text());
  }
}

}  // namespace

UploadPlan PlanFullUpload(const std::vector<releaselog::LogRelease>& localLogData) {
  UploadPlan plan(localLogData);
  for (uint32_t i = 0; i < localLogData.size(); ++i) {
    if (localLogData[i].MD5f.empty()) plan.Add(i);
  }
  for (uint32_t i = 0; i < localLogData.size(); ++i) {
    if (!localLogData[i].MD5f.empty()) plan.Add(i);
  }
  return plan;
}

void uploadAll(Deployment& d, const std::vector<releaselog::LogRelease>& localLogData) {
  // The remote log goes with the archive tree: the new one is moved in only while none is there.
  d.remoteLogAtStart.reset();
  sftp::Error ignored;
  d.remote.RemoveTree(d.remoteDir + "archive", &ignored);
  d.remote.RemoveTree(d.remoteDir + "asset", &ignored);

  std::string indexFile;
  sftp::Error err;
  if (!d.remote.Create(d.remoteDir + kMaintenancePage, &indexFile, &err)) {
    AddFailure(d, "create remote file", kMaintenanceName, err.text());
    return;
  }
  // Closed at once: a server that stores a file's content when it is closed would otherwise let
  // a late close of the maintenance page overwrite the release's own index.html.
  d.remote.Write(indexFile, 0, kMaintenanceText, nullptr, &ignored);
  d.remote.Close(indexFile, &ignored);

  d.executor->Run(d, PlanFullUpload(localLogData));
  bool releaseHasIndex = false;
  for (const releaselog::LogRelease& entry : localLogData) {
    releaseHasIndex = releaseHasIndex || (!entry.MD5f.empty() && entry.Path == kMaintenancePage);
  }
  // A release without a page of that name would keep the maintenance text as its index page for
  // good. While anything failed the site is not whole and the page stays up, and the log withheld
  // makes the next run try again.
  if (!releaseHasIndex && d.errorList.empty()) removeMaintenancePage(d);
  UploadReleaseLog(d);
}

}  // namespace deploy
