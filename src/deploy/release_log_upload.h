// The last upload of every upload operation: the release log, which records the release as
// deployed. The remote log is replaced in one step, so that an interrupted run leaves it the old
// log, absent, or the complete new one, and never a part of one that no later run could read.
#pragma once

#include "deploy/deployment.h"

namespace deploy {

// The temporary name under which the log is sent before it is moved into place.
inline constexpr char kReleaseLogPartPath[] = "archive/logrelease.json.part";

// After any failure, appends a failure text for the log and sends nothing, so that the next run
// retries what failed. Otherwise sends the local log to remoteDir + kReleaseLogPartPath and moves
// it over remoteDir + kReleaseLogPath: with PosixRename when the server offers it, else Remove of
// the old log (outcome ignored) and Rename. A refused move writes the log in place instead and
// removes the temporary file. The log's line is printed once it is in place; every failure text
// names kReleaseLogPath.
void UploadReleaseLog(Deployment& d);

}  // namespace deploy
