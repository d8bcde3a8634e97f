// How the steps of a run reach the server: one loop that starts the steps its plan gives while the
// wire has room (d.requestsInFlight requests outstanding at most; 1 waits for every answer before
// the next request, as one request at a time does) and hands each answer to the step that asked
// (Job). The plans alone decide the order (upload_plan.h, removal_plan.h); every line and failure
// goes through the reporter (step_report.h), in plan order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deploy/removal_plan.h"
#include "deploy/request_queue.h"
#include "deploy/upload_plan.h"

namespace deploy {

struct Deployment;

// Makes the plan's directories and sends its files, committing every step's line and failure in
// plan order:
// - a directory: one MKDIR of remoteDir + path; its line whatever the answer; a refusal followed by
//   a STAT, a directory there being no failure, anything else "make directory" with the
//   refusal's text; a path that leaves the release refused before any request, with no line;
// - a file: its local file opened ("open local file" when it cannot be), then created as
//   remoteDir + path, written in blocks of 32,768 bytes at increasing offsets and closed; its line
//   once it is closed and the MD5 of the bytes sent is its entry's (when the entry gives one), else
//   the first failure: "create remote file", "upload file" (a read, a write, the close, or the
//   digest). With more than one request in flight, a file that replaces a live one goes through
//   StagingDir as send_job.h says.
// Returns once every request it made has been answered.
void RunUpload(Deployment& d, const UploadPlan& plan);

// Removes what a release dropped (PlanRemovals' order): first an LSTAT of every directory on the
// way (DirectoriesOnTheWay), then each removal as DirectoriesSeen::Decide and JudgeRemoval say.
// Commits every removal's line and failure in plan order (CommitRemoval). Returns once every
// request it made has been answered.
void RunRemovals(Deployment& d, const std::vector<Removal>& removals);

// Sends `bytes` to the remote path `remote_path`, opened as `how` says, without a line and
// without a digest check: true once the remote file is closed; on a failure appends its text,
// which names `path`, and returns false. Returns once every request it made has been answered.
bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
               std::string_view bytes, RemoteOpen how);

}  // namespace deploy
