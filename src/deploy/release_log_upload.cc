#include "deploy/release_log_upload.h"

#include <cstdint>
#include <string>
#include <utility>

#include "crypto/digest.h"
#include "deploy/executor.h"
#include "deploy/log_move_turn.h"
#include "deploy/staging.h"
#include "deploy/step_report.h"
#include "msg/failure_texts.h"

namespace deploy {
namespace {

enum class RemoteLog { kUnchanged, kChanged, kUnknown };

// The check's OPEN of the remote log and its answer.
struct LogOpen {
  bool asked = false;
  bool opened = false;
  std::string handle;
  sftp::Error error;
};

void openLog(Deployment& d, const std::string& log_path, LogOpen* check) {
  check->asked = true;
  check->opened = d.remote.OpenRead(log_path, &check->handle, &check->error);
}

// Whether the remote log, opened as `check` says, is still the one the run began from; the log
// stays open. A session that cannot tell (broken, or a read refused) gives kUnknown with *err set.
RemoteLog judgeRemoteLog(Deployment& d, LogOpen& check, sftp::Error* err) {
  if (!check.opened) {
    // As at the start of a run, a log that cannot be opened counts as absent.
    if (!check.error.IsRefused()) {
      *err = std::move(check.error);
      return RemoteLog::kUnknown;
    }
    return d.remoteLogAtStart ? RemoteLog::kChanged : RemoteLog::kUnchanged;
  }
  switch (CompareOpenFile(d, check.handle, d.remoteLogAtStart, err)) {
    case RemoteMatch::kSame:
      return RemoteLog::kUnchanged;
    case RemoteMatch::kFailed:
      return RemoteLog::kUnknown;
    default:
      return RemoteLog::kChanged;
  }
}

void closeLog(Deployment& d, LogOpen& check) {
  if (!check.opened) return;
  sftp::Error ignored;
  d.remote.Close(check.handle, &ignored);
  check.opened = false;
}

// TakeMoveTurn with the check's OPEN right behind the turn's first RENAME, one round trip for
// both: a server carries out a session's requests in order, so the log is read once the run
// holds the turn. When the RENAME is refused, the log is closed again and the turn taken as
// TakeMoveTurn takes it.
MoveTurn takeTurnAndOpen(Deployment& d, const std::string& part_path,
                         const std::string& next_path, const std::string& log_path,
                         LogOpen* check, sftp::Error* err) {
  enum : uint64_t { kTurn = 1, kOpen = 2, kStaging = 3 };
  // The folder of staged copies goes in the same round trip where the wire takes a third request.
  if (d.requestsInFlight < 3 && std::exchange(d.stagingToRemove, false)) RemoveStaging(d);
  const bool staging = std::exchange(d.stagingToRemove, false);
  if (staging) QueueRemoveStaging(d, kStaging);
  d.remote.QueueRename(part_path, next_path, kTurn);
  d.remote.QueueOpenRead(log_path, kOpen);
  QueuedAnswer answers[3];
  AwaitAnswers(d.remote, {kTurn, kOpen, kStaging}, answers);
  if (staging) FinishRemoveStaging(d, answers[2].error);
  check->asked = true;
  check->opened = answers[1].error.ok();
  check->handle = std::move(answers[1].handle);
  check->error = std::move(answers[1].error);
  if (answers[0].error.ok()) return MoveTurn::kTaken;
  closeLog(d, *check);
  check->asked = false;
  if (!answers[0].error.IsRefused()) {
    *err = std::move(answers[0].error);
    return MoveTurn::kFailed;
  }
  return TakeMoveTurn(d, part_path, next_path, err);
}

void failChangedMeanwhile(Deployment& d) {
  AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath,
                        msg::kServerChangedMeanwhile});
}

}  // namespace

std::string ReleaseLogPartPath(std::string_view logBytes) {
  return std::string(releaselog::kReleaseLogPath) + "." +
         crypto::LowerHex(crypto::Md5Of(logBytes)).substr(0, 16) + ".part";
}

LogUpload UploadReleaseLog(Deployment& d) {
  // A final refusal would be refused again by every later run; the log, which no longer lists
  // its path, lets the site converge.
  const size_t retried = d.errorList.size() - d.finalRefusals;
  const std::string log_path = d.remoteDir + releaselog::kReleaseLogPath;
  const std::string part_path = d.remoteDir + d.logPartPath;
  // Outcomes of the removals are not examined: a temporary file left behind is harmless, and a
  // broken session sends nothing more anyway.
  sftp::Error ignored;
  // Where the log's turn is not reached, the folder of staged copies goes on its own.
  auto removeStagingAlone = [&d] {
    if (std::exchange(d.stagingToRemove, false)) RemoveStaging(d);
  };
  if (retried > 0) {
    removeStagingAlone();
    // A copy sent with the files is not left beside the log it would replace.
    if (d.logCopyEnd) d.remote.Remove(part_path, &ignored);
    AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath,
                          msg::LogNotSent(retried)});
    return LogUpload::kWithheld;
  }
  // Written over, not emptied: every run that writes this name sends the same bytes, so a file
  // that one run has sent whole stays whole while another run of the same release writes it
  // again, and a copy that a cut run left is completed and moved in.
  const bool sent = d.logCopyEnd ? !d.logCopyEnd->failure
                                 : SendBytes(d, releaselog::kReleaseLogPath, part_path,
                                             d.localLogByte, RemoteOpen::kOverwrite);
  if (!sent) {
    removeStagingAlone();
    if (d.logCopyEnd) AddFailure(d, *d.logCopyEnd->failure);
    d.remote.Remove(part_path, &ignored);
    return LogUpload::kWithheld;
  }

  // The log goes in under the next name, which no two runs hold at once (log_move_turn.h). With
  // requests in flight, the requests that follow one another without a decision between them go
  // out together.
  const bool together = d.requestsInFlight > 1;
  const std::string next_path = d.remoteDir + kNextLogPath;
  std::string moving = next_path;
  LogOpen check;
  sftp::Error err;
  const MoveTurn turn = together
                            ? takeTurnAndOpen(d, part_path, next_path, log_path, &check, &err)
                            : TakeMoveTurn(d, part_path, next_path, &err);
  if (turn != MoveTurn::kTaken && turn != MoveTurn::kShared) closeLog(d, check);
  switch (turn) {
    case MoveTurn::kTaken:
    case MoveTurn::kShared:
      break;
    case MoveTurn::kUnguarded:
      moving = part_path;
      break;
    case MoveTurn::kCopyGone:
      d.remote.Remove(log_path, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case MoveTurn::kStale:
      // A run cut while holding the name, or one that stalled: neither its log nor this one
      // can be trusted now; without a log the next run uploads everything.
      d.remote.Remove(next_path, &ignored);
      d.remote.Remove(log_path, &ignored);
      d.remote.Remove(part_path, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case MoveTurn::kFailed:
      d.remote.Remove(part_path, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, err.text()});
      return LogUpload::kWithheld;
  }

  // Another run may have moved its own log in since this one read the remote log: the files are
  // then a mix of two releases, which no log may claim.
  if (!check.asked) openLog(d, log_path, &check);
  switch (judgeRemoteLog(d, check, &err)) {
    case RemoteLog::kUnchanged:
      break;
    case RemoteLog::kChanged:
      closeLog(d, check);
      d.remote.Remove(log_path, &ignored);
      d.remote.Remove(moving, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case RemoteLog::kUnknown:
      closeLog(d, check);
      d.remote.Remove(moving, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, err.text()});
      return LogUpload::kWithheld;
  }

  bool moved;
  sftp::Error move_err;
  if (d.remote.HasPosixRename() && together && check.opened) {
    // The check's CLOSE and the move in one round trip, and the close of the log as the run
    // first read it, which nothing reads again.
    enum : uint64_t { kClose = 1, kMove = 2 };
    d.remote.QueueClose(check.handle, kClose);
    d.remote.QueuePosixRename(moving, log_path, kMove);
    if (!d.remoteLogHandle.empty()) {
      d.remote.QueueClose(d.remoteLogHandle, kNoTag);
      d.remoteLogHandle.clear();
    }
    QueuedAnswer answers[2];
    AwaitAnswers(d.remote, {kClose, kMove}, answers);
    check.opened = false;
    moved = answers[1].error.ok();
    move_err = std::move(answers[1].error);
  } else if (d.remote.HasPosixRename()) {
    closeLog(d, check);
    moved = d.remote.PosixRename(moving, log_path, &move_err);
  } else {
    closeLog(d, check);
    // Plain RENAME refuses an existing target on most servers; the log is absent in between,
    // which the next run answers with a full upload.
    d.remote.Remove(log_path, &ignored);
    moved = d.remote.Rename(moving, log_path, &move_err);
  }
  if (moved) {
    ReportLogSent(d);
    return LogUpload::kMovedIn;
  }
  // The temporary log is gone when another run of this release moved it in or removed it since
  // the check: the server changed under this run, and a log written in place now could be cut
  // off by that run or by this one.
  if (move_err.IsNotFound()) {
    d.remote.Remove(log_path, &ignored);
    failChangedMeanwhile(d);
    return LogUpload::kServerChanged;
  }
  // A server that cannot move files still converges: the temporary file goes first, so that no
  // cut leaves it beside a complete log, then the log is written in place. A broken connection
  // shows as the in-place write's failure; a write cut short leaves a damaged log, which the next
  // run offers to replace by a full upload.
  d.remote.Remove(moving, &ignored);
  if (!SendBytes(d, releaselog::kReleaseLogPath, log_path, d.localLogByte, RemoteOpen::kCreate)) {
    return LogUpload::kWithheld;
  }
  ReportLogSent(d);
  return LogUpload::kMovedIn;
}

void RemoveLogOfAnotherRun(Deployment& d) {
  const std::string log_path = d.remoteDir + releaselog::kReleaseLogPath;
  sftp::Error err;
  if (CompareRemoteFile(d, log_path, d.remoteLogAtStart, &err) != RemoteMatch::kDifferent) return;
  sftp::Error ignored;
  d.remote.Remove(log_path, &ignored);
  failChangedMeanwhile(d);
}

}  // namespace deploy
