// The counts that end the tool's last line ("wrote ...: <counts>", "... describes the tree:
// <counts>"): what the log lists and, when the exclude rules left anything out, how much of each
// kind.
#pragma once

#include <string>
#include <vector>

#include "logtool/tree_walk.h"
#include "releaselog/release_log.h"

namespace logtool {

// "<d> directories, <f> files" for `entries`, then, when `left_out` is not empty, " (left out: "
// and the kinds that occur in it, in this order and comma-separated: "<n> version-control
// directories", "<n> desktop metadata files", "<n> matching an exclude pattern", and ")".
// E.g. "2 directories, 1 file (left out: 1 version-control directory, 3 desktop metadata files)".
std::string TreeSummary(const std::vector<releaselog::LogRelease>& entries,
                        const std::vector<LeftOut>& left_out);

}  // namespace logtool
