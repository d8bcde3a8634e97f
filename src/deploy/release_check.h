// The release compared with its log before a run connects ("CheckReleaseLog": true), as
// quorvanelle-log --check compares them, with its default exclusions: a release edited after its
// log was made would otherwise be reported up to date, or fail file by file.
#pragma once

#include <optional>
#include <string>

#include "deploy/settings.h"

namespace deploy {

// Nothing when the log of the release at `localReleasePath` describes its files; else the stop
// that names the first differences and the command that makes the log again, or, when the files
// cannot be read, why.
std::optional<Stop> CheckReleaseAgainstLog(const std::string& localReleasePath);

}  // namespace deploy
