// The last upload of every upload operation: the release log, which records the release as
// deployed. The remote log is replaced in one step, so that an interrupted run leaves it the old
// log, absent, or the complete new one, and never a part of one that no later run could read; and
// only over the log the run began from, so that it never claims files another run changed.
#pragma once

#include <string>
#include <string_view>

#include "deploy/deployment.h"

namespace deploy {

// The name under which the release log `logBytes` is sent before it is moved into place:
// releaselog::kReleaseLogPath, ".", the first 16 hexadecimal digits of the MD5 of `logBytes`, and
// ".part". A run of the same release after a cut one writes over what the cut one left.
std::string ReleaseLogPartPath(std::string_view logBytes);

// After any failure but final refusals, appends a failure text for the log and sends nothing, so
// that the next run retries what failed. Otherwise sends d.localLogByte over remoteDir +
// d.logPartPath (Overwrite) and takes the turn to move it in (TakeMoveTurn: RENAME to
// kNextLogPath), then reads the remote log again: when it is no longer d.remoteLogAtStart (or no
// longer absent), removes it and the copy and appends msg::kServerChangedMeanwhile, so that the
// next run finds no log and uploads everything. Else moves the copy over remoteDir +
// releaselog::kReleaseLogPath: with PosixRename when the server offers it, else Remove of the old
// log (outcome ignored) and Rename. A copy gone before either move (another run took it) is
// handled as a changed server, as is a turn held by another release's log for kNextLogStaleMs,
// which removes that log, the remote log and the copy; any other refusal of the move removes the
// copy and writes the log in place. The copy is removed on every way out but a move; the log's
// line is printed once it is in place; every failure text names releaselog::kReleaseLogPath.
// Returns kMovedIn once the log is in place, kServerChanged where the server changed under the run
// (the log was removed and the failure listed), kWithheld on every other way out.
enum class LogUpload { kMovedIn, kServerChanged, kWithheld };
LogUpload UploadReleaseLog(Deployment& d);

// The last look of a run that changed the server and ends without moving its log in: another run
// may have checked the log while this one was still writing and moved its own in, which then
// claims files this run overwrote. When the remote log is no longer d.remoteLogAtStart (for a full
// upload, any log at all), removes it and appends msg::kServerChangedMeanwhile, so that the next
// run of either release uploads everything. One OPEN (and its reads and CLOSE); a log that cannot
// be read, or a broken session, is left as it is.
void RemoveLogOfAnotherRun(Deployment& d);

}  // namespace deploy
