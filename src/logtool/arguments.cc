/*
 * Walks the arguments once, from left to right, filling the result as it goes and stopping at the
 * first fault. Directories are only collected in the loop and counted after it, so an option fault
 * is reported before a missing or surplus directory. When parsing fails, the result may already
 * hold the options read before the fault.
 */
#include "logtool/arguments.h"

#include <string_view>

namespace logtool {
namespace {

// Whether `arg` is option `name`, taking its value from "name=value" or the next argument. Sets
// *missing when the option stands last, with no value.
bool optionValue(std::string_view name, const std::vector<std::string>& args, size_t* i,
                 std::string* value, bool* missing) {
  const std::string& arg = args[*i];
  // The "=" must follow the name directly, which keeps "--exclude-from=x" from being taken for
  // "--exclude": the character after that name is "-".
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  *missing = *i + 1 == args.size();
  // Moves the caller's index onto the value, so the loop does not read it again as an argument.
  // The value is taken whatever it looks like, even "--help".
  if (!*missing) *value = args[++*i];
  return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Arguments* parsed, std::string* err) {
  std::vector<std::string> dirs;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, why;
    bool missing = false;
    // An empty argument counts as a directory here, so that it gets its own message at the end. A
    // lone "-" is a directory too.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      dirs.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed->action = Arguments::Action::kHelp;
      // Returns before the directories are counted, so help needs none; a fault further left still
      // wins.
      return true;
    } else if (arg == "--version") {
      parsed->action = Arguments::Action::kVersion;
      return true;
    } else if (arg == "--check") {
      parsed->action = Arguments::Action::kCheck;
    } else if (arg == "--include-all") {
      parsed->rules.IncludeAll();
    } else if (optionValue("--exclude", args, &i, &value, &missing)) {
      if (missing) {
        *err = "--exclude needs a pattern (see --help)";
        return false;
      }
      if (!parsed->rules.AddPattern(value, &why)) {
        *err = "--exclude: " + why + " (see --help)";
        return false;
      }
    } else if (optionValue("--exclude-from", args, &i, &value, &missing)) {
      // "--exclude-from=" gives an empty value without being missing, so both are tested.
      if (missing || value.empty()) {
        *err = "--exclude-from needs a file (see --help)";
        return false;
      }
      parsed->exclude_files.push_back(value);
    } else {
      *err = "unknown option " + arg + " (see --help)";
      return false;
    }
  }
  if (dirs.size() != 1) {
    *err = dirs.empty() ? "no release directory given (see --help)"
                        : "more than one release directory given (see --help)";
    return false;
  }
  if (dirs[0].empty()) {
    *err = "the release directory is an empty text";
    return false;
  }
  parsed->dir = dirs[0];
  return true;
}

}  // namespace logtool
