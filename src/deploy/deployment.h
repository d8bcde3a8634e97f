// What the upload operations of one run share: the remote side, the console, the two roots of
// the paths, and the failure list that collects what went wrong, in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/remote_files.h"
#include "msg/console.h"
#include "msg/progress.h"
#include "releaselog/release_log.h"

namespace deploy {

// A name for the temporary release log that no other run uses: releaselog::kReleaseLogPath followed
// by "." and 16 random hexadecimal digits, and ".part".
std::string UniqueReleaseLogPartPath();

struct Deployment {
  RemoteFiles& remote;
  msg::Console& out;
  std::string localReleasePath;
  std::string remoteDir;  // "" or ending in "/"
  // Two-line failure texts, only ever appended to.
  std::vector<std::string> errorList;
  // Times the progress line of a long upload, which only a terminal console shows.
  msg::Clock clock = msg::SteadyMilliseconds;
  // The remote log as the run read it before a synchronisation, or none (a full upload, which
  // removes it). The new log replaces the remote one only while the server still holds this.
  std::optional<std::string_view> remoteLogAtStart = std::nullopt;
  // Where this run sends its log before moving it into place, relative to the remote prefix: a
  // name of its own, so that two runs at once never write into one temporary file.
  std::string logPartPath = UniqueReleaseLogPartPath();
};

}  // namespace deploy
