/*
 * Runs CompareLog on hand-made logs against one small tree and compares the whole list of
 * findings, so that both the wording and the order of the lines are fixed. The first test passes
 * no left-out entries. The second passes three and covers where "excluded" ends and "missing"
 * begins. An entry is a path and a digest, and an empty digest marks a directory.
 */
#include "logtool/log_check.h"

#include <gtest/gtest.h>

namespace logtool {
namespace {

using Entries = std::vector<releaselog::LogRelease>;

// The cases need these two only to differ; one case writes kA in capitals, which must still match.
const char* kA = "0cc175b9c0f1b6a831c399e269772661";
const char* kB = "92eb5ffee6ae2fec3ad71c777531578f";

// The tree the cases compare with.
const Entries kTree = {{"archive", ""}, {"css", ""}, {"css/a.css", kA}, {"index.html", kB}};

struct CheckCase {
  std::string name;
  Entries log;
  std::vector<std::string> want;
};

TEST(CompareLogTest, FindsWhatTheLogGetsWrong) {
  // In the second case the log's own entry has the digest "x" and a path that kTree lacks, yet
  // gives no finding, because it is passed over. In the case on path rules a bad path gives one
  // finding only: "/etc" is not also reported as missing.
  const std::vector<CheckCase> cases = {
      {"the tree itself", kTree, {}},
      {"digest in capitals, log listed, other order with parents first",
       {{"index.html", kB},
        {"css", ""},
        {"archive/logrelease.json", "x"},
        {"archive", ""},
        {"css/a.css", "0CC175B9C0F1B6A831C399E269772661"}},
       {}},
      {"one file changed",
       {{"archive", ""}, {"css", ""}, {"css/a.css", kB}, {"index.html", kB}},
       {"changed: css/a.css"}},
      {"one file removed from the tree",
       {{"archive", ""}, {"css", ""}, {"css/a.css", kA}, {"css/b.css", kA}, {"index.html", kB}},
       {"missing: css/b.css"}},
      {"one file added to the tree",
       {{"archive", ""}, {"css", ""}, {"css/a.css", kA}},
       {"not in the log: index.html"}},
      {"an entry out of order",
       {{"archive", ""}, {"css/a.css", kA}, {"css", ""}, {"index.html", kB}},
       {"out of order: css/a.css comes before its directory css"}},
      {"kinds swapped",
       {{"archive", ""}, {"css", kA}, {"css/a.css", ""}, {"index.html", kB}},
       {"not a file: css", "not a directory: css/a.css"}},
      {"rules of the paths",
       {{"archive", ""},
        {"css", ""},
        {"css/a.css", kA},
        {"index.html", kB},
        {"", ""},
        {"/etc", ""},
        {"css/../index.html", kB},
        {"css//a.css", kA},
        {"./index.html", kB},
        {"css/", ""},
        {"index.html", kB}},
       {"bad path \"\": empty", "bad path \"/etc\": starts with \"/\"",
        "bad path \"css/../index.html\": has a \"..\" component",
        "bad path \"css//a.css\": has an empty or \".\" component",
        "bad path \"./index.html\": has an empty or \".\" component",
        "bad path \"css/\": has an empty or \".\" component", "listed twice: index.html"}},
      {"an empty log",
       {},
       {"not in the log: archive", "not in the log: css", "not in the log: css/a.css",
        "not in the log: index.html"}},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(c.want, CompareLog(c.log, kTree)) << c.name;
}

TEST(CompareLogTest, NamesListedEntriesTheRulesLeaveOut) {
  // The tree as walked with .git and img/ left out: neither is in kTree.
  const std::vector<LeftOut> left_out = {{".git", true, LeftOutKind::kVersionControl},
                                         {"css/.DS_Store", false, LeftOutKind::kDesktopFile},
                                         {"img", true, LeftOutKind::kPattern}};
  // Neither .git/HEAD nor img/a/b.png is in left_out itself; each is excluded because a directory
  // above it is. The names imgs/x and .gitignore share only their first letters with img and .git,
  // so a plain prefix comparison would wrongly call them excluded.
  const std::vector<CheckCase> cases = {
      {"a log written before the rules",
       {{".git", ""},
        {".git/HEAD", kA},
        {"archive", ""},
        {"css", ""},
        {"css/.DS_Store", kB},
        {"css/a.css", kA},
        {"img", ""},
        {"img/a/b.png", kA},
        {"index.html", kB}},
       {"excluded: .git", "excluded: .git/HEAD", "excluded: css/.DS_Store", "excluded: img",
        "excluded: img/a/b.png"}},
      {"a name that only begins like a left-out one is missing",
       {{"archive", ""},
        {"css", ""},
        {"css/a.css", kA},
        {"index.html", kB},
        {"imgs/x", kA},
        {".gitignore", kA}},
       {"missing: imgs/x", "missing: .gitignore"}},
      {"what is left out is not asked of the log", kTree, {}},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(c.want, CompareLog(c.log, kTree, left_out)) << c.name;
  }
}

}  // namespace
}  // namespace logtool
