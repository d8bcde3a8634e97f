#include "deploy/release_log_upload.h"

#include <cstdint>
#include <string>
#include <utility>

#include "crypto/digest.h"
#include "deploy/executor.h"
#include "deploy/log_move_turn.h"
#include "deploy/step_report.h"
#include "msg/failure_texts.h"

namespace deploy {
namespace {

enum class RemoteLog { kUnchanged, kChanged, kUnknown };

// Whether the remote log at `log_path` is still the one the run began from. A session that cannot
// tell (broken, or a read refused) gives kUnknown with *err set.
RemoteLog compareRemoteLog(Deployment& d, const std::string& log_path, sftp::Error* err) {
  switch (CompareRemoteFile(d, log_path, d.remoteLogAtStart, err)) {
    case RemoteMatch::kSame:
      return RemoteLog::kUnchanged;
    case RemoteMatch::kDifferent:
      return RemoteLog::kChanged;
    case RemoteMatch::kRefused:
      // As at the start of a run, a log that cannot be opened counts as absent.
      return d.remoteLogAtStart ? RemoteLog::kChanged : RemoteLog::kUnchanged;
    case RemoteMatch::kFailed:
      break;
  }
  return RemoteLog::kUnknown;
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

void UploadReleaseLog(Deployment& d) {
  // A final refusal would be refused again by every later run; the log, which no longer lists
  // its path, lets the site converge.
  const size_t retried = d.errorList.size() - d.finalRefusals;
  if (retried > 0) {
    AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath,
                          msg::LogNotSent(retried)});
    return;
  }
  const std::string log_path = d.remoteDir + releaselog::kReleaseLogPath;
  const std::string part_path = d.remoteDir + d.logPartPath;
  // Outcomes of the removals are not examined: a temporary file left behind is harmless, and a
  // broken session sends nothing more anyway.
  sftp::Error ignored;
  // Written over, not emptied: every run that writes this name sends the same bytes, so a file
  // that one run has sent whole stays whole while another run of the same release writes it
  // again, and a copy that a cut run left is completed and moved in.
  if (!SendBytes(d, releaselog::kReleaseLogPath, part_path, d.localLogByte,
                             RemoteOpen::kOverwrite)) {
    d.remote.Remove(part_path, &ignored);
    return;
  }

  // The log goes in under the next name, which no two runs hold at once (log_move_turn.h).
  const std::string next_path = d.remoteDir + kNextLogPath;
  std::string moving = next_path;
  sftp::Error err;
  switch (TakeMoveTurn(d, part_path, next_path, &err)) {
    case MoveTurn::kTaken:
    case MoveTurn::kShared:
      break;
    case MoveTurn::kUnguarded:
      moving = part_path;
      break;
    case MoveTurn::kCopyGone:
      d.remote.Remove(log_path, &ignored);
      failChangedMeanwhile(d);
      return;
    case MoveTurn::kStale:
      // A run cut while holding the name, or one that stalled: neither its log nor this one
      // can be trusted now; without a log the next run uploads everything.
      d.remote.Remove(next_path, &ignored);
      d.remote.Remove(log_path, &ignored);
      d.remote.Remove(part_path, &ignored);
      failChangedMeanwhile(d);
      return;
    case MoveTurn::kFailed:
      d.remote.Remove(part_path, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, err.text()});
      return;
  }

  // Another run may have moved its own log in since this one read the remote log: the files are
  // then a mix of two releases, which no log may claim.
  switch (compareRemoteLog(d, log_path, &err)) {
    case RemoteLog::kUnchanged:
      break;
    case RemoteLog::kChanged:
      d.remote.Remove(log_path, &ignored);
      d.remote.Remove(moving, &ignored);
      failChangedMeanwhile(d);
      return;
    case RemoteLog::kUnknown:
      d.remote.Remove(moving, &ignored);
      AddFailure(d, Failure{msg::kFailUploadFile, releaselog::kReleaseLogPath, err.text()});
      return;
  }

  bool moved;
  sftp::Error move_err;
  if (d.remote.HasPosixRename()) {
    moved = d.remote.PosixRename(moving, log_path, &move_err);
  } else {
    // Plain RENAME refuses an existing target on most servers; the log is absent in between,
    // which the next run answers with a full upload.
    d.remote.Remove(log_path, &ignored);
    moved = d.remote.Rename(moving, log_path, &move_err);
  }
  if (moved) {
    ReportLogSent(d);
    return;
  }
  // The temporary log is gone when another run of this release moved it in or removed it since
  // the check: the server changed under this run, and a log written in place now could be cut
  // off by that run or by this one.
  if (move_err.IsNotFound()) {
    d.remote.Remove(log_path, &ignored);
    failChangedMeanwhile(d);
    return;
  }
  // A server that cannot move files still converges: the temporary file goes first, so that no
  // cut leaves it beside a complete log, then the log is written in place. A broken connection
  // shows as the in-place write's failure; a write cut short leaves a damaged log, which the next
  // run offers to replace by a full upload.
  d.remote.Remove(moving, &ignored);
  if (SendBytes(d, releaselog::kReleaseLogPath, log_path, d.localLogByte,
                            RemoteOpen::kCreate)) {
    ReportLogSent(d);
  }
}

}  // namespace deploy
