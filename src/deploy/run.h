// The deployment run: everything after the configuration, from the local release log to the
// final wait for Enter.
#pragma once

#include <optional>
#include <string>

#include "deploy/settings.h"
#include "releaselog/release_log.h"

namespace deploy {

// Reads the local release log at `filePath` into *localLog. Returns the stop for a log that is
// missing or not valid, or nothing.
std::optional<Stop> loadLocalLog(const std::string& filePath, releaselog::ReleaseLog* localLog);

// With checkReleaseLog, compares the release with its log first; shows the summary and asks
// (unattended: goes on); connects; runs RunDeployment over the SFTP session; then ends the run as
// it ended: after the wait for Enter, at once on quit, or with the stop screen. Never returns:
// every path ends the process, with exit status 0, or unattended with the status of the end.
[[noreturn]] void Deploy(const RunSettings& settings);

}  // namespace deploy
