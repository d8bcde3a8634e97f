#include "deploy/release_log_upload.h"

#include <cstdint>
#include <optional>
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

// The remote paths of the log's end.
struct LogPaths {
  std::string log;   // the release log, remoteDir + releaselog::kReleaseLogPath
  std::string part;  // the copy sent first, remoteDir + d.logPartPath
  std::string next;  // the turn's name, remoteDir + kNextLogPath
};

// Where the folder of staged copies is not removed with the turn, it goes on its own.
void removeStagingAlone(Deployment& d) {
  if (std::exchange(d.stagingToRemove, false)) RemoveStaging(d);
}

// Send the copy. The log is held back after any failure but final refusals, with its own failure
// text, so that the next run retries what failed; a copy that fails is removed. True when the
// copy is on the server at paths.part.
bool sendCopy(Deployment& d, const LogPaths& paths) {
  // A final refusal would be refused again by every later run; the log, which no longer lists
  // its path, lets the site converge.
  const size_t retried = d.errorList.size() - d.finalRefusals;
  // Outcomes of the removals are not examined: a temporary file left behind is harmless, and a
  // broken session sends nothing more anyway.
  sftp::Error ignored;
  if (retried > 0) {
    removeStagingAlone(d);
    // A copy sent with the files is not left beside the log it would replace.
    if (d.logCopyEnd) d.remote.Remove(paths.part, &ignored);
    AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath,
                          msg::LogNotSent(retried)});
    return false;
  }
  // Written over, not emptied: every run that writes this name sends the same bytes, so a file
  // that one run has sent whole stays whole while another run of the same release writes it
  // again, and a copy that a cut run left is completed and moved in.
  const bool sent = d.logCopyEnd ? !d.logCopyEnd->failure
                                 : SendBytes(d, releaselog::kReleaseLogPath, paths.part,
                                             d.localLogByte, RemoteOpen::kOverwrite);
  if (sent) return true;
  removeStagingAlone(d);
  if (d.logCopyEnd) AddFailure(d, *d.logCopyEnd->failure);
  d.remote.Remove(paths.part, &ignored);
  return false;
}

// What taking the turn left: how it went, the path of the copy to move in, and the check's OPEN
// where it went with the turn.
struct TurnTaken {
  MoveTurn turn = MoveTurn::kFailed;
  std::string moving;
  LogOpen check;
  sftp::Error err;  // with kFailed
};

// Take the turn: the copy goes under the next name, which no two runs hold at once
// (log_move_turn.h). With requests in flight, the check's OPEN goes with it.
TurnTaken takeTurn(Deployment& d, const LogPaths& paths) {
  TurnTaken taken;
  taken.moving = paths.next;
  taken.turn = d.requestsInFlight > 1
                   ? takeTurnAndOpen(d, paths.part, paths.next, paths.log, &taken.check,
                                     &taken.err)
                   : TakeMoveTurn(d, paths.part, paths.next, &taken.err);
  if (taken.turn == MoveTurn::kUnguarded) taken.moving = paths.part;
  if (taken.turn != MoveTurn::kTaken && taken.turn != MoveTurn::kShared) {
    closeLog(d, taken.check);
  }
  return taken;
}

// Tidy up where the turn did not come to the run: the end of the log's upload, or nothing when
// the run goes on to the check.
std::optional<LogUpload> endWithoutTurn(Deployment& d, const LogPaths& paths,
                                        const TurnTaken& taken) {
  sftp::Error ignored;
  switch (taken.turn) {
    case MoveTurn::kTaken:
    case MoveTurn::kShared:
    case MoveTurn::kUnguarded:
      return std::nullopt;
    case MoveTurn::kCopyGone:
      d.remote.Remove(paths.log, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case MoveTurn::kStale:
      // A run cut while holding the name, or one that stalled: neither its log nor this one
      // can be trusted now; without a log the next run uploads everything.
      d.remote.Remove(paths.next, &ignored);
      d.remote.Remove(paths.log, &ignored);
      d.remote.Remove(paths.part, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case MoveTurn::kFailed:
      d.remote.Remove(paths.part, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, taken.err.text()});
      return LogUpload::kWithheld;
  }
  return std::nullopt;
}

// Check the server's log: another run may have moved its own log in since this one read it, and
// the files are then a mix of two releases, which no log may claim. Tidies up and ends the log's
// upload where it changed or the session cannot tell; nothing where the run moves its copy in.
std::optional<LogUpload> checkServerLog(Deployment& d, const LogPaths& paths, TurnTaken& taken) {
  if (!taken.check.asked) openLog(d, paths.log, &taken.check);
  sftp::Error err, ignored;
  switch (judgeRemoteLog(d, taken.check, &err)) {
    case RemoteLog::kUnchanged:
      return std::nullopt;
    case RemoteLog::kChanged:
      closeLog(d, taken.check);
      d.remote.Remove(paths.log, &ignored);
      d.remote.Remove(taken.moving, &ignored);
      failChangedMeanwhile(d);
      return LogUpload::kServerChanged;
    case RemoteLog::kUnknown:
      closeLog(d, taken.check);
      d.remote.Remove(taken.moving, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, err.text()});
      return LogUpload::kWithheld;
  }
  return std::nullopt;
}

// Move in: the copy over the log, in one step where the server offers posix-rename; elsewhere
// the old log is removed first. Returns the move's error, ok() when the copy is in place.
sftp::Error moveIn(Deployment& d, const LogPaths& paths, TurnTaken& taken) {
  sftp::Error move_err, ignored;
  if (d.remote.HasPosixRename() && d.requestsInFlight > 1 && taken.check.opened) {
    // The check's CLOSE and the move in one round trip, and the close of the log as the run
    // first read it, which nothing reads again.
    enum : uint64_t { kClose = 1, kMove = 2 };
    d.remote.QueueClose(taken.check.handle, kClose);
    d.remote.QueuePosixRename(taken.moving, paths.log, kMove);
    if (!d.remoteLogHandle.empty()) {
      d.remote.QueueClose(d.remoteLogHandle, kNoTag);
      d.remoteLogHandle.clear();
    }
    QueuedAnswer answers[2];
    AwaitAnswers(d.remote, {kClose, kMove}, answers);
    taken.check.opened = false;
    return std::move(answers[1].error);
  }
  closeLog(d, taken.check);
  if (d.remote.HasPosixRename()) {
    d.remote.PosixRename(taken.moving, paths.log, &move_err);
    return move_err;
  }
  // Plain RENAME refuses an existing target on most servers; the log is absent in between,
  // which the next run answers with a full upload.
  d.remote.Remove(paths.log, &ignored);
  d.remote.Rename(taken.moving, paths.log, &move_err);
  return move_err;
}

// Fall back to writing in place, where the server refused the move for another reason than a
// copy gone: the copy goes first, so that no cut leaves it beside a complete log, then the log
// is written in place. A broken connection shows as the write's failure; a write cut short
// leaves a damaged log, which the next run offers to replace by a full upload.
bool writeInPlace(Deployment& d, const LogPaths& paths, const std::string& moving) {
  sftp::Error ignored;
  d.remote.Remove(moving, &ignored);
  return SendBytes(d, releaselog::kReleaseLogPath, paths.log, d.localLogByte,
                   RemoteOpen::kCreate);
}

}  // namespace

std::string ReleaseLogPartPath(std::string_view logBytes) {
  return std::string(releaselog::kReleaseLogPath) + "." +
         crypto::LowerHex(crypto::Md5Of(logBytes)).substr(0, 16) + ".part";
}

LogUpload UploadReleaseLog(Deployment& d) {
  const LogPaths paths{d.remoteDir + releaselog::kReleaseLogPath, d.remoteDir + d.logPartPath,
                       d.remoteDir + kNextLogPath};
  if (!sendCopy(d, paths)) return LogUpload::kWithheld;
  TurnTaken taken = takeTurn(d, paths);
  if (std::optional<LogUpload> end = endWithoutTurn(d, paths, taken)) return *end;
  if (std::optional<LogUpload> end = checkServerLog(d, paths, taken)) return *end;
  const sftp::Error move_err = moveIn(d, paths, taken);
  if (move_err.ok()) {
    ReportLogSent(d);
    return LogUpload::kMovedIn;
  }
  // The copy is gone when another run of this release moved it in or removed it since the
  // check: the server changed under this run, and a log written in place now could be cut off
  // by that run or by this one.
  if (move_err.IsNotFound()) {
    sftp::Error ignored;
    d.remote.Remove(paths.log, &ignored);
    failChangedMeanwhile(d);
    return LogUpload::kServerChanged;
  }
  if (!writeInPlace(d, paths, taken.moving)) return LogUpload::kWithheld;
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
