// The comparison behind --check: a release log against the entries the tool would write for the
// tree now. It tells what would go wrong if the release were deployed with that log.
#pragma once

#include <string>
#include <vector>

#include "logtool/tree_walk.h"
#include "releaselog/release_log.h"

namespace logtool {

// The findings of `log` against `tree` (the tree's directories and files in tree order, files with
// their digests), one line each. First, in log order, the entries that break the rules of the log
// or do not match the tree:
//   bad path "P": <what is wrong>             (releaselog::WrittenFormFault)
//   listed twice: P
//   out of order: P comes before its directory D
//   excluded: P                               (listed, but the exclude rules leave out P or a
//                                              directory above it: `left_out`)
//   missing: P                                (listed, not in the tree)
//   not a directory: P / not a file: P        (listed as the other kind)
//   changed: P                                (the digest differs; letter case does not count)
// then, in tree order, what the log leaves out:
//   not in the log: P
// An entry for the log itself is passed over. No findings means the log describes the tree.
std::vector<std::string> CompareLog(const std::vector<releaselog::LogRelease>& log,
                                    const std::vector<releaselog::LogRelease>& tree,
                                    const std::vector<LeftOut>& left_out = {});

}  // namespace logtool
