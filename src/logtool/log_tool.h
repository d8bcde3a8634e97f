// quorvanelle-log, the command that makes and checks a release's log: reads its arguments, runs
// the walk, the hashing and the writing or the comparison, and says how it went.
#pragma once

#include <string>
#include <vector>

#include "msg/console.h"

namespace logtool {

// Exit statuses: done (and, with --check, the log describes the tree); the check found
// differences; the command could not do its work.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;
inline constexpr int kExitError = 2;

// Runs the command with `args` (without the program's name): "DIR" writes DIR's log, "--check
// DIR" compares it with the tree, both leaving out what the exclude options and the default
// kinds say (arguments.h, exclude_rules.h); "--help" and "--version" print what they name. Results
// and findings go to `out`, errors to `err`, and the progress line is the status line of `err`
// where that console shows one. Returns the exit status.
int RunLogTool(const std::vector<std::string>& args, msg::Console& out, msg::Console& err);

}  // namespace logtool
