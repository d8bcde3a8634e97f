// Synchronisation: bringing a remote release up to date from the difference of the two release
// logs alone. It makes missing directories and sends new and changed files, then the log; it
// never lists the remote tree, and removes nothing unless "DeleteRemoved" asks it to.
#pragma once

#include <vector>

#include "deploy/deployment.h"
#include "deploy/upload_plan.h"
#include "releaselog/release_log.h"

namespace deploy {

// The steps of a synchronisation: every local directory entry that the remote log does not list
// as a directory, in log order; then every local file path whose digest (the later entry of a path
// counts) the remote log does not hold for that path, in the order the paths first appear.
UploadPlan PlanSync(const std::vector<releaselog::LogRelease>& localLogData,
                    const std::vector<releaselog::LogRelease>& remoteLogData);

// Carries out PlanSync's steps (RunUpload); with d.deleteRemoved, then removes what
// PlanRemovals lists (RunRemovals); then sends the log. In effect: makes, in log order,
// every local directory entry that the remote log does not list as a directory; sends every local
// file entry (the later digest of a path counts) whose digest the remote log does not hold for that
// path, in the order the paths first appear; then the log. When it made, sent or removed anything
// and the log was withheld, takes the last look of RemoveLogOfAnotherRun.
void uploadSync(Deployment& d, const std::vector<releaselog::LogRelease>& localLogData,
                const std::vector<releaselog::LogRelease>& remoteLogData);

}  // namespace deploy
