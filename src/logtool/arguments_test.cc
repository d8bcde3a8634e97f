/*
 * Runs ParseArguments over two tables of command lines, one it must accept and one it must refuse.
 * For an accepted line the action, the directory and the exclude files are compared, while the
 * parsed rules are judged by asking Match about sample paths, not by looking at their patterns.
 * For a refused line the whole error text must agree, so a reworded message has to be changed here
 * too.
 */
#include "logtool/arguments.h"

#include <gtest/gtest.h>

namespace logtool {
namespace {

using Action = Arguments::Action;

struct GoodCase {
  std::vector<std::string> args;
  Action action;
  std::string dir;
  std::vector<std::string> exclude_files;
  // Paths (a trailing "/" for a directory) and whether the parsed rules leave each out.
  std::vector<std::pair<std::string, bool>> matches;
};

TEST(ParseArgumentsTest, ReadsTheActionTheDirectoryAndTheRules) {
  // A value option takes the next argument whatever it looks like: in "--exclude --check site" the
  // pattern is "--check" and the action stays kMake. After "--" even "--exclude" is a directory
  // name, and --help is accepted although the --exclude after it has no pattern.
  const std::vector<GoodCase> cases = {
      {{"site"}, Action::kMake, "site", {}, {{".git/", true}, {"a/.DS_Store", true}, {"x", false}}},
      {{"--check", "site"}, Action::kCheck, "site", {}, {{".git/", true}}},
      {{"site", "--include-all"},
       Action::kMake,
       "site",
       {},
       {{".git/", false}, {".DS_Store", false}}},
      {{"--exclude", "*.bak", "--exclude=/drafts/", "site"},
       Action::kMake,
       "site",
       {},
       {{"a/b.bak", true}, {"drafts/", true}, {"a/drafts/", false}, {".git/", true}}},
      {{"--include-all", "--exclude", ".git/", "site"},
       Action::kMake,
       "site",
       {},
       {{".git/", true}, {".DS_Store", false}}},
      {{"--exclude", "--check", "site"}, Action::kMake, "site", {}, {{"--check", true}}},
      {{"--exclude-from", "a.txt", "--exclude-from=b.txt", "--check", "site"},
       Action::kCheck,
       "site",
       {"a.txt", "b.txt"},
       {}},
      {{"--", "--exclude"}, Action::kMake, "--exclude", {}, {}},
      {{"--help", "--exclude"}, Action::kHelp, "", {}, {}},
      {{"--version"}, Action::kVersion, "", {}, {}},
  };
  for (const GoodCase& c : cases) {
    const std::string name = testing::PrintToString(c.args);
    Arguments parsed;
    std::string err;
    // A refusal ends the test here, since the comparisons below would then look at a half-filled
    // result.
    ASSERT_TRUE(ParseArguments(c.args, &parsed, &err)) << name << ": " << err;
    EXPECT_EQ(c.action, parsed.action) << name;
    EXPECT_EQ(c.dir, parsed.dir) << name;
    EXPECT_EQ(c.exclude_files, parsed.exclude_files) << name;
    for (const auto& [path, left_out] : c.matches) {
      // Match takes the path without its trailing "/" and the kind apart, so "drafts/" is asked as
      // "drafts" with directory true. The paths in the table must not be empty, as back() needs a
      // character.
      const bool directory = path.back() == '/';
      const std::string bare = directory ? path.substr(0, path.size() - 1) : path;
      // Only left out or kept is compared, not which rule decided.
      EXPECT_EQ(left_out, parsed.rules.Match(bare, directory) != LeftOutKind::kKept)
          << name << ", path " << path;
    }
  }
}

TEST(ParseArgumentsTest, RefusesBadCommandLines) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no release directory given (see --help)"},
      {{"a", "b"}, "more than one release directory given (see --help)"},
      {{""}, "the release directory is an empty text"},
      {{"-x", "a"}, "unknown option -x (see --help)"},
      {{"--exclude"}, "--exclude needs a pattern (see --help)"},
      {{"site", "--exclude"}, "--exclude needs a pattern (see --help)"},
      {{"--exclude", "", "site"}, "--exclude: the pattern is empty (see --help)"},
      {{"--exclude=", "site"}, "--exclude: the pattern is empty (see --help)"},
      {{"--exclude", "a//b", "site"},
       "--exclude: the pattern \"a//b\" has an empty component (see --help)"},
      {{"--exclude", "/", "site"},
       "--exclude: the pattern \"/\" names no file or directory (see --help)"},
      {{"site", "--exclude-from"}, "--exclude-from needs a file (see --help)"},
      {{"--exclude-from=", "site"}, "--exclude-from needs a file (see --help)"},
      {{"--exclude-from", "", "site"}, "--exclude-from needs a file (see --help)"},
      {{"--excludes", "x", "site"}, "unknown option --excludes (see --help)"},
      {{"--include-all=yes", "site"}, "unknown option --include-all=yes (see --help)"},
  };
  for (const auto& [args, want] : cases) {
    Arguments parsed;
    std::string err;
    EXPECT_FALSE(ParseArguments(args, &parsed, &err)) << testing::PrintToString(args);
    EXPECT_EQ(want, err) << testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace logtool
