// The command line of quorvanelle-log read into what a run needs: what to do, the release
// directory and the exclude rules. Reading it opens no file: the exclude files it names are read
// by the run.
#pragma once

#include <string>
#include <vector>

#include "logtool/exclude_rules.h"

namespace logtool {

struct Arguments {
  enum class Action { kMake, kCheck, kHelp, kVersion };
  Action action = Action::kMake;
  std::string dir;
  // The default kinds unless --include-all, and every --exclude pattern.
  ExcludeRules rules;
  // The files of --exclude-from, in the order given.
  std::vector<std::string> exclude_files;
};

// Reads `args` (without the program's name) into *parsed. "--help" or "--version" ends the
// reading where it stands. An option's value follows it as the next argument or after "=";
// after "--" every argument is a directory. Returns false with *err, a sentence for the
// operator, on an unknown option, a missing or bad option value, or not exactly one non-empty
// release directory.
bool ParseArguments(const std::vector<std::string>& args, Arguments* parsed, std::string* err);

}  // namespace logtool
