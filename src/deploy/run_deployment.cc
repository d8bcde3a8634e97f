#include "deploy/run_deployment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "deploy/answers.h"
#include "deploy/full_upload.h"
#include "deploy/preview.h"
#include "deploy/release_log_upload.h"
#include "deploy/remote_dir.h"
#include "deploy/removal_plan.h"
#include "deploy/sync.h"
#include "msg/screens.h"
#include "sys/memory.h"

namespace deploy {
namespace {

// The most of a remote log that is read: a server that sends without end cannot take the memory
// of the run, and a larger log counts as damaged.
constexpr uint64_t kMaxRemoteLogBytes = uint64_t{512} << 20;
constexpr char kRemoteLogTooLarge[] = "the file is larger than 512 MiB and was not read further";

RunEnd stopWith(std::string message, std::optional<std::string> error = std::nullopt,
                ExitStatus status = ExitStatus::kStoppedBeforeChange) {
  return RunEnd{RunEnd::Kind::kStop, Stop{std::move(message), std::move(error)}, status};
}

// What the read of the remote log found: a stop of the run, why the log is no release log
// (*damaged), or a sound log.
struct RemoteLogRead {
  std::optional<RunEnd> end;
  std::optional<std::string> damaged;
};

// Reads the open remote log into *remoteLog. The run stops when it is identical to the local log,
// or when the read broke off and what arrived does not parse.
RemoteLogRead readRemoteLog(RemoteFiles& remote, const std::string& remoteFile,
                            const releaselog::ReleaseLog& localLog, std::string_view releaseDir,
                            releaselog::ReleaseLog* remoteLog) {
  // Room for a log of about the local one's size at once: a buffer that grows by doubling would
  // copy a large log several times and hold two copies at its peak. Untouched room costs no
  // memory.
  std::string bytes;
  bytes.reserve(localLog.bytes().size() + localLog.bytes().size() / 8);
  sys::PreferLargePages(bytes.data(), bytes.capacity());
  // A read that breaks off leaves the bytes received so far, which the parse then judges.
  sftp::Error read_err;
  const bool read_whole = remote.ReadAll(remoteFile, kMaxRemoteLogBytes, &bytes, &read_err);
  if (read_err.IsTooLarge()) return {std::nullopt, kRemoteLogTooLarge};
  if (releaselog::LogsIdentical(bytes, localLog.bytes())) {
    return {stopWith(msg::PrintUpToDate(releaseDir), std::nullopt, ExitStatus::kDone),
            std::nullopt};
  }
  std::string err;
  if (remoteLog->Read(std::move(bytes), &err)) return {};
  if (read_whole) return {std::nullopt, err};
  // Said on the error line, so that nobody deletes a sound log that merely did not arrive.
  err += kReadingFailed + read_err.text();
  return {stopWith(msg::ErrorJsonSys("Unmarshal(remote)", releaselog::kReleaseLogName), err),
          std::nullopt};
}

// Opens the remote log for reading. Where the wire takes three requests, the old trees that a full
// upload removes are looked at in the same round trip (Deployment::archiveLook, assetLook), and so
// is the remote directory (*dirLook), which a missing log asks about.
bool openRemoteLog(Deployment& d, std::string* handle, sftp::Error* err,
                   std::optional<QueuedAnswer>* dirLook) {
  const std::string log_path = d.remoteDir + releaselog::kReleaseLogPath;
  if (d.requestsInFlight < 3) return d.remote.OpenRead(log_path, handle, err);
  enum : uint64_t { kLog = 1, kArchive, kAsset, kDir };
  d.remote.QueueOpenRead(log_path, kLog);
  d.remote.QueueLstat(d.remoteDir + "archive", kArchive);
  d.remote.QueueLstat(d.remoteDir + "asset", kAsset);
  if (!d.remoteDir.empty()) d.remote.QueueStat(RemoteDirName(d), kDir);
  QueuedAnswer answers[4];
  AwaitAnswers(d.remote, {kLog, kArchive, kAsset, kDir}, answers);
  d.archiveLook = std::move(answers[1]);
  d.assetLook = std::move(answers[2]);
  if (!d.remoteDir.empty()) *dirLook = std::move(answers[3]);
  *handle = std::move(answers[0].handle);
  *err = std::move(answers[0].error);
  return err->ok();
}

// The stop for a remote directory that is not there, where the log was refused as "no such
// file", which is how a missing directory shows; nothing where the directory is there. Looks at it
// unless the first look did.
std::optional<Stop> missingRemoteDir(Deployment& d, const sftp::Error& open_err,
                                     const std::optional<QueuedAnswer>& dirLook) {
  if (!open_err.IsNotFound()) return std::nullopt;
  if (dirLook) return MissingRemoteDirStop(d, *dirLook);
  return LookForMissingRemoteDir(d);
}

// The end of a run that carried out an upload: the failures, the closing screen.
RunEnd uploadDone(Deployment& d) {
  if (!d.errorList.empty()) msg::PrintErrorList(d.out, d.errorList);
  msg::PrintDone(d.out);
  return RunEnd{RunEnd::Kind::kDone, {},
                d.errorList.empty() ? ExitStatus::kDone : ExitStatus::kChangedNotClean};
}

// No remote log that opens (`damaged` none), or a damaged one: asks, then uploads everything.
RunEnd fullUploadBranch(Deployment& d, lib::BufferedInput& input,
                        const releaselog::ReleaseLog& localLog,
                        const std::optional<std::string>& damaged, const RunMode& mode) {
  if (mode.preview) {
    PrintPreview(d, PlanFullUpload(localLog.entries()), {}, /*fullUpload=*/true);
    return RunEnd{};
  }
  if (mode.unattended && !mode.allowFullUpload) {
    return stopWith(msg::ErrorFullUploadNotAllowed(
                        releaselog::kReleaseLogName,
                        damaged ? "on remote host is damaged" : "file not found on remote host",
                        kConfigFileName),
                    damaged);
  }
  if (damaged) {
    msg::PrintRemoteLogDamaged(d.out, releaselog::kReleaseLogName, *damaged);
  } else {
    msg::PrintUploadAllRequired(d.out, releaselog::kReleaseLogName);
  }
  // Unattended, the screens are those of an operator who answers yes.
  if (!mode.unattended && AskYesOrQuit(input, d.out) == Answer::kQuit) {
    msg::PrintGoodbye(d.out);
    return RunEnd{RunEnd::Kind::kQuit, {}};
  }
  msg::PrintUploadAll(d.out);
  if (std::optional<Stop> stop = uploadAll(d, localLog.entries())) {
    // The old trees may be gone by then.
    return stopWith(std::move(stop->message), std::move(stop->error),
                    ExitStatus::kChangedNotClean);
  }
  return uploadDone(d);
}

// A remote log that differs: synchronises from the two logs.
RunEnd syncBranch(Deployment& d, const releaselog::ReleaseLog& localLog,
                  const releaselog::ReleaseLog& remoteLog, const RunMode& mode) {
  if (mode.preview) {
    PrintPreview(d, PlanSync(localLog.entries(), remoteLog.entries()),
                 d.deleteRemoved ? PlanRemovals(localLog.entries(), remoteLog.entries())
                                 : std::vector<Removal>{},
                 /*fullUpload=*/false);
    return RunEnd{};
  }
  d.remoteLogAtStart = remoteLog.bytes();
  msg::PrintSynchronize(d.out);
  uploadSync(d, localLog.entries(), remoteLog.entries());
  d.remoteLogAtStart = std::nullopt;  // it views remoteLog, which ends with the caller's call
  return uploadDone(d);
}

}  // namespace

RunEnd RunDeployment(Deployment& d, lib::BufferedInput& input, std::string_view releaseDir,
                     const releaselog::ReleaseLog& localLog, const RunMode& mode) {
  d.localLogByte = localLog.bytes();
  d.logPartPath = ReleaseLogPartPath(localLog.bytes());
  msg::PrintConnecting(d.out, releaselog::kReleaseLogName);
  std::string remoteFile;
  sftp::Error sftp_err;
  std::optional<QueuedAnswer> dirLook;
  const bool remoteLogOpen = openRemoteLog(d, &remoteFile, &sftp_err, &dirLook);
  // Only the server's refusal says the log is not there; a broken session or an unreadable reply
  // says nothing about it, and a full upload would replace a sound release.
  if (!remoteLogOpen && !sftp_err.IsRefused()) {
    return stopWith(msg::ErrorRemoteLogUnknown(releaselog::kReleaseLogName), sftp_err.text());
  }
  // Named before the question about a full upload, which could not make it anyway.
  if (!remoteLogOpen) {
    if (std::optional<Stop> stop = missingRemoteDir(d, sftp_err, dirLook)) {
      return stopWith(std::move(stop->message), std::move(stop->error));
    }
  }
  // Its bytes stay for the last check before the log's move.
  releaselog::ReleaseLog remoteLog;
  std::optional<std::string> damaged;
  if (remoteLogOpen) {
    d.remoteLogHandle = remoteFile;
    RemoteLogRead read = readRemoteLog(d.remote, remoteFile, localLog, releaseDir, &remoteLog);
    if (read.end) return std::move(*read.end);
    damaged = std::move(read.damaged);
  }
  const RunEnd end = (!remoteLogOpen || damaged)
                         ? fullUploadBranch(d, input, localLog, damaged, mode)
                         : syncBranch(d, localLog, remoteLog, mode);
  if (end.kind == RunEnd::Kind::kDone && !d.remoteLogHandle.empty()) {
    d.remote.Close(d.remoteLogHandle, &sftp_err);
  }
  return end;
}

}  // namespace deploy
