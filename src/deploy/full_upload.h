// The full upload: rebuilding the release on a remote host that holds no readable release log,
// behind a temporary maintenance page.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/settings.h"
#include "deploy/upload_plan.h"
#include "releaselog/release_log.h"

namespace deploy {

// The page that stands as index.html while the release is uploaded (60 bytes, no line feed).
inline constexpr std::string_view kMaintenanceText =
    "CURRENTLY UNDER MAINTENANCE<br>The website will be back soon";

// The steps of a full upload: every directory entry in log order, then every file entry in log
// order, a path listed twice sent twice.
UploadPlan PlanFullUpload(const std::vector<releaselog::LogRelease>& localLogData);

// Removes the remote "archive" and "asset" trees, writes and closes the maintenance page, makes
// every directory of the log in log order, sends every file in log order (a release's own
// index.html through a handle of its own), then the log, which is the last request. A maintenance
// page that cannot be created ends it at once: with the stop it returns when the remote directory
// turns out not to be one (no such file, and a STAT of the directory confirms it), else with one
// failure text. When the log lists no file "index.html" and nothing failed, the maintenance page
// is removed before the log is sent; a refused removal is a failure, so the log is kept back.
// Wherever the log is not moved in (the stop aside), takes the last look of
// RemoveLogOfAnotherRun.
std::optional<Stop> uploadAll(Deployment& d,
                              const std::vector<releaselog::LogRelease>& localLogData);

}  // namespace deploy
