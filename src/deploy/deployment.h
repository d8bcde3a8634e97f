// What the upload operations of one run share: the remote side, the console, the two roots of
// the paths, and the failure list that collects what went wrong, in order.
#pragma once

#include <string>
#include <vector>

#include "deploy/release_log.h"
#include "deploy/remote_files.h"
#include "msg/console.h"
#include "msg/progress.h"

namespace deploy {

struct Deployment {
  RemoteFiles& remote;
  msg::Console& out;
  std::string localReleasePath;
  std::string remoteDir;  // "" or ending in "/"
  // Two-line failure texts, only ever appended to.
  std::vector<std::string> errorList;
  // Times the progress line of a long upload, which only a terminal console shows.
  msg::Clock clock = msg::SteadyMilliseconds;
};

}  // namespace deploy
