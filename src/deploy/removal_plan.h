// What a synchronisation with "DeleteRemoved" takes off the server: the entries of the server's
// release log whose paths the new release's log does not list.
#pragma once

#include <string_view>
#include <vector>

#include "releaselog/release_log.h"

namespace deploy {

// One path to remove, as the server's log writes it (a view into that log).
struct Removal {
  std::string_view path;
  bool directory = false;
};

// The removals, in the order they are made: every file first, in the server log's order; then
// every directory, the deepest first (server log order among equals), so that a directory comes
// after everything the logs put below it. A path the server's log repeats is removed once.
std::vector<Removal> PlanRemovals(const std::vector<releaselog::LogRelease>& localLogData,
                                  const std::vector<releaselog::LogRelease>& remoteLogData);

}  // namespace deploy
