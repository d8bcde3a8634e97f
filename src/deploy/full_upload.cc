#include "deploy/full_upload.h"

#include "deploy/executor.h"
#include "deploy/release_log_upload.h"
#include "deploy/remote_dir.h"
#include "msg/failure_texts.h"
#include "msg/screens.h"

namespace deploy {

namespace {

constexpr char kMaintenancePage[] = "index.html";

// Removes the maintenance page; a page that is gone already counts as removed. A refusal is a
// failure, which keeps the log back.
void removeMaintenancePage(Deployment& d) {
  sftp::Error err;
  if (!d.remote.Remove(d.remoteDir + kMaintenancePage, &err) && !err.IsNotFound()) {
    AddFailure(d, Failure{msg::kFailRemoveRemoteFile, msg::kMaintenancePageName, err.text()});
  }
}

// The stop for a remote directory that is not there, when the maintenance page's creation was
// refused with `create_err`: only "no such file" can mean a missing directory, and only then is
// the STAT spent, so a run into an existing directory sends no request more. The run looked before
// its question; this look finds a directory removed since.
std::optional<Stop> missingRemoteDir(Deployment& d, const sftp::Error& create_err) {
  if (!create_err.IsNotFound()) return std::nullopt;
  return LookForMissingRemoteDir(d);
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

std::optional<Stop> uploadAll(Deployment& d,
                              const std::vector<releaselog::LogRelease>& localLogData) {
  // The remote log goes with the archive tree: the new one is moved in only while none is there.
  d.remoteLogAtStart.reset();
  sftp::Error ignored;
  // A tree that was not there when the run looked is not looked for again; any other is looked
  // at afresh before it is listed, so that a link put there since is removed as a link.
  if (!d.archiveLook || !d.archiveLook->error.IsNotFound()) {
    d.remote.RemoveTree(d.remoteDir + "archive", &ignored);
  }
  if (!d.assetLook || !d.assetLook->error.IsNotFound()) {
    d.remote.RemoveTree(d.remoteDir + "asset", &ignored);
  }

  std::string indexFile;
  sftp::Error err;
  if (!d.remote.Create(d.remoteDir + kMaintenancePage, &indexFile, &err)) {
    if (std::optional<Stop> stop = missingRemoteDir(d, err)) return stop;
    AddFailure(d, Failure{msg::kFailCreateRemoteFile, msg::kMaintenancePageName, err.text()});
    RemoveLogOfAnotherRun(d);
    return std::nullopt;
  }
  // Closed at once: a server that stores a file's content when it is closed would otherwise let
  // a late close of the maintenance page overwrite the release's own index.html.
  if (d.requestsInFlight > 1) {
    // Both in one round trip: a server carries out a session's requests in order.
    d.remote.QueueWrite(indexFile, 0, kMaintenanceText, kNoTag);
    d.remote.QueueClose(indexFile, kNoTag);
    AwaitAnswers(d.remote, {}, nullptr);
  } else {
    d.remote.Write(indexFile, 0, kMaintenanceText, nullptr, &ignored);
    d.remote.Close(indexFile, &ignored);
  }

  RunUpload(d, PlanFullUpload(localLogData));
  bool releaseHasIndex = false;
  for (const releaselog::LogRelease& entry : localLogData) {
    releaseHasIndex = releaseHasIndex || (!entry.MD5f.empty() && entry.Path == kMaintenancePage);
  }
  // A release without a page of that name would keep the maintenance text as its index page for
  // good. While anything failed the site is not whole and the page stays up, and the log withheld
  // makes the next run try again.
  if (!releaseHasIndex && d.errorList.empty()) removeMaintenancePage(d);
  // The old trees are gone whatever else failed: the server has changed.
  if (UploadReleaseLog(d) == LogUpload::kWithheld) RemoveLogOfAnotherRun(d);
  return std::nullopt;
}

}  // namespace deploy
