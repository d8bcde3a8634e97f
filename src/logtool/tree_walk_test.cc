/*
 * Builds small trees on disk in scratch directories, runs WalkRelease on them and compares the
 * nodes, left-out entries and problems as short strings. A tree is written as a list of paths that
 * MakeTree turns into files, directories and links, and Listed and LeftOutText bring the results
 * back into a similar notation. In the tests that go through WalkTree, a case whose links cannot
 * be made is noted, the other cases still run, and the test is marked skipped at its end. The last
 * test checks the UTF-8 functions without a tree.
 */
#include "logtool/tree_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sys/paths.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace logtool {
namespace {

namespace fs = std::filesystem;

// A tree described by its paths: "d/" is a directory, "x -> target" a symbolic link, anything
// else a file holding its own name. False with *why when this system cannot make a link.
bool MakeTree(const fs::path& root, const std::vector<std::string>& paths,
              std::string* why = nullptr) {
  // Gives MakeSymlink a place for its reason when the caller passed no `why`.
  std::string ignored;
  for (const std::string& path : paths) {
    // The arrow with its spaces is four characters: "to-dir -> real" has it at 6, so the link is
    // "to-dir" and the target, from 10 on, is "real".
    const size_t arrow = path.find(" -> ");
    if (arrow != std::string::npos) {
      const fs::path link = root / path.substr(0, arrow);
      const std::string target = path.substr(arrow + 4);
      fs::create_directories(link.parent_path());
      // The third argument says whether the target is a directory, looked up from the link's own
      // directory, where a relative target starts. A target has to come before its link in the
      // list to be found here: "real/f" stands before "to-dir -> real". A missing target counts as
      // no directory.
      if (!testing_support::MakeSymlink(target, link, fs::is_directory(link.parent_path() / target),
                                        why != nullptr ? why : &ignored)) {
        return false;
      }
    } else if (path.back() == '/') {
      // u8path takes the bytes as UTF-8, so accented names come out right on Windows too. On POSIX
      // the bytes pass through unchanged, which lets the tests make names that are not UTF-8.
      fs::create_directories(root / fs::u8path(path));
    } else {
      fs::create_directories((root / fs::u8path(path)).parent_path());
      std::ofstream(root / fs::u8path(path)) << path;
    }
  }
  return true;
}

// The walk's nodes as "path" for files and "path/" for directories.
std::vector<std::string> Listed(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> listed;
  for (const TreeNode& node : nodes) listed.push_back(node.path + (node.directory ? "/" : ""));
  return listed;
}

// What walking a tree made for one case gave.
struct Walk {
  fs::path root;
  bool ok = false;
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
};

// Makes `tree` in a scratch directory, walks it making the archive, and hands the result to
// `check` while the directory still stands. A tree this system cannot make is noted in *skipped
// with the case's name.
template <class Check>
void WalkTree(const std::string& name, const std::vector<std::string>& tree, std::string* skipped,
              Check check) {
  testing_support::ScratchDir scratch;
  std::string why;
  if (!MakeTree(scratch.path(), tree, &why)) {
    *skipped += " \"" + name + "\" (" + why + ")";
    return;
  }
  Walk walk;
  walk.root = scratch.path();
  walk.ok = WalkRelease(scratch.path().string(), true, &walk.nodes, &walk.problems);
  check(walk);
}

// `want` is in Listed's notation and in the exact order of the walk.
struct WalkCase {
  std::string name;
  std::vector<std::string> tree;
  std::vector<std::string> want;
};

TEST(WalkReleaseTest, ListsTheTreeInByteOrderEachDirectoryBeforeItsContent) {
  // The case with both "b" and "B" must stay at index 3, because the Windows lines below edit it
  // by that number. It also shows the byte order: capitals come before small letters, "-" before
  // ".", and a name that starts with a non-ASCII byte last. "a" is followed by its content before
  // "a-b" has its turn.
  std::vector<WalkCase> cases = {
      {"empty release", {}, {"archive/"}},
      {"archive kept, the log left out",
       {"archive/logrelease.json", "archive/old.json"},
       {"archive/", "archive/old.json"}},
      {"nested and empty directories",
       {"b/c/d/", "b/a.txt", "a/", "archive/", "Z.txt"},
       {"Z.txt", "a/", "archive/", "b/", "b/a.txt", "b/c/", "b/c/d/"}},
      {"names in byte order, a directory by its own name",
       {"b", "B", "a-b/", "a.b", "a/x", "\xc3\xa9t\xc3\xa9 1.html"},
       {"B", "a/", "a/x", "a-b/", "a.b", "archive/", "b", "\xc3\xa9t\xc3\xa9 1.html"}},
      {"links followed as the upload reads them",
       {"real/f", "to-file -> real/f", "to-dir -> real"},
       {"archive/", "real/", "real/f", "to-dir/", "to-dir/f", "to-file"}},
      {"a log that is only in a subdirectory is content",
       {"asset/archive/logrelease.json"},
       {"archive/", "asset/", "asset/archive/", "asset/archive/logrelease.json"}},
  };
#if defined(_WIN32)
  // Names that differ only in case are one name on Windows.
  std::erase(cases[3].tree, "b");
  std::erase(cases[3].want, "b");
#endif
  std::string skipped;
  for (const WalkCase& c : cases) {
    WalkTree(c.name, c.tree, &skipped, [&](const Walk& walk) {
      EXPECT_TRUE(walk.ok) << c.name;
      EXPECT_EQ(std::vector<std::string>(), walk.problems) << c.name;
      EXPECT_EQ(c.want, Listed(walk.nodes)) << c.name;
      EXPECT_TRUE(fs::is_directory(walk.root / "archive")) << c.name;
    });
  }
  if (!skipped.empty()) GTEST_SKIP() << "cases skipped:" << skipped;
}

// The root is passed with two trailing slashes, which must not show in the local paths. The nodes
// are archive, css and css/site.css in that order, so index 2 is the file.
TEST(WalkReleaseTest, GivesLocalPathsBelowTheRootAsGiven) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"archive/", "css/site.css"});
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  ASSERT_TRUE(WalkRelease(scratch.path().string() + "//", true, &nodes, &problems));
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(sys::JoinPath(sys::JoinPath(scratch.path().string(), "css"), "site.css"),
            nodes[2].local_path);
}

// With make_archive false the missing directory must appear neither among the nodes nor on the
// disk.
TEST(WalkReleaseTest, CheckingDoesNotMakeTheArchive) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"a.txt"});
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  EXPECT_TRUE(WalkRelease(scratch.path().string(), false, &nodes, &problems));
  EXPECT_EQ(std::vector<std::string>({"a.txt"}), Listed(nodes));
  EXPECT_FALSE(fs::exists(scratch.path() / "archive"));
}

struct ProblemCase {
  std::string name;
  std::vector<std::string> tree;
  std::string want;  // the problem, "R" standing for the root's path
};

// Each tree holds one problem, and comparing the whole list shows that nothing else is reported.
// The two loops are found in different ways. "up" lies in a/b, so "../.." is the root, whose
// identity is already on the walker's stack when Walk enters the link. "self" leads to no
// directory that could be entered, so its message comes from the kind of the entry.
TEST(WalkReleaseTest, NamesWhatTheUploadCouldNotSend) {
  // The two cases whose names are not UTF-8 must stay last, because the Windows line below cuts
  // off the last two.
  std::vector<ProblemCase> cases = {
      {"broken link",
       {"archive/", "a/gone -> nowhere"},
       "R/a/gone: symbolic link to a missing target"},
      {"link to itself", {"archive/", "self -> self"}, "R/self: symbolic link loop"},
      {"link to an ancestor", {"archive/", "a/b/up -> ../.."}, "R/a/b/up: symbolic link loop"},
      {"name not UTF-8",
       {"archive/", "bad\xff\xfe.txt"},
       "R/bad\\xFF\\xFE.txt: the name is not valid UTF-8"},
      {"overlong UTF-8",
       {"archive/", "d\xc0\xafx/"},
       "R/d\\xC0\\xAFx: the name is not valid UTF-8"},
  };
#if defined(_WIN32)
  // Windows keeps names in UTF-16: bytes that are not UTF-8 cannot name a file there.
  cases.resize(cases.size() - 2);
#endif
  std::string skipped;
  for (const ProblemCase& c : cases) {
    WalkTree(c.name, c.tree, &skipped, [&](const Walk& walk) {
      EXPECT_FALSE(walk.ok) << c.name;
      std::string want = c.want;
      // Runs before the root's path is put in, so that it changes only the separators written in
      // the case.
      for (char& ch : want) {
        if (ch == '/') ch = sys::kPathSeparator;
      }
      // "R" is the first character of each `want`, so replacing one character at position 0 is
      // enough.
      want.replace(0, 1, walk.root.string());
      EXPECT_EQ(std::vector<std::string>({want}), walk.problems) << c.name;
    });
  }
  if (!skipped.empty()) GTEST_SKIP() << "cases skipped:" << skipped;
}

// The expected order follows the byte order of the names, so it relies on the made entry's name
// sorting before "z".
TEST(WalkReleaseTest, NamesAFifoAndGoesOnToTheNextProblem) {
  testing_support::ScratchDir scratch;
  std::string why;
  if (!MakeTree(scratch.path(), {"archive/", "z -> gone", "ok.txt"}, &why)) GTEST_SKIP() << why;
  std::string other_name, other_kind;
  // When nothing could be made, other_kind holds the reason instead of a kind, and the skip
  // message shows it.
  if (!testing_support::MakeNonFile(scratch.path(), &other_name, &other_kind)) {
    GTEST_SKIP() << other_kind;
  }
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  EXPECT_FALSE(WalkRelease(scratch.path().string(), true, &nodes, &problems));
  const std::string root = scratch.path().string();
  EXPECT_EQ(
      std::vector<std::string>({root + "/" + other_name + ": " + other_kind +
                                    ", which a release cannot hold (only directories and files)",
                                root + "/z: symbolic link to a missing target"}),
      problems);
  // Problems on either side of ok.txt do not keep it from being listed.
  EXPECT_EQ(std::vector<std::string>({"archive/", "ok.txt"}), Listed(nodes));
}

// Both calls fail before anything is walked. The second reuses the vectors of the first and wants
// only its own problem, so the test also relies on WalkRelease clearing them at the start.
TEST(WalkReleaseTest, RootThatIsMissingOrAFile) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"file"});
  const std::string missing = (scratch.path() / "missing").string();
  const std::string file = (scratch.path() / "file").string();
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  EXPECT_FALSE(WalkRelease(missing, true, &nodes, &problems));
  EXPECT_EQ(std::vector<std::string>({"stat " + missing + ": " + testing_support::kNoSuchFile}),
            problems);
  EXPECT_FALSE(WalkRelease(file, true, &nodes, &problems));
  EXPECT_EQ(std::vector<std::string>({file + ": not a directory"}), problems);
}

// What was left out, as "path" for files and "path/" for directories, then the kind.
std::vector<std::string> LeftOutText(const std::vector<LeftOut>& left_out) {
  std::vector<std::string> text;
  for (const LeftOut& entry : left_out) {
    // What is neither of the first two kinds reads as "pattern". kKept cannot turn up here, since
    // the walker does not record it.
    const char* kind = entry.kind == LeftOutKind::kVersionControl ? "vcs"
                       : entry.kind == LeftOutKind::kDesktopFile  ? "desktop"
                                                                  : "pattern";
    text.push_back(entry.path + (entry.directory ? "/ " : " ") + kind);
  }
  return text;
}

// `want` is in Listed's notation and `want_left_out` in LeftOutText's. `include_all` is applied
// before the patterns are added.
struct ExcludeCase {
  std::string name;
  std::vector<std::string> patterns;
  bool include_all;
  std::vector<std::string> tree;
  std::vector<std::string> want;
  std::vector<std::string> want_left_out;
};

TEST(WalkReleaseTest, LeavesOutWhatTheRulesMatchAndNothingBelowIt) {
  const std::vector<ExcludeCase> cases = {
      {"the default kinds at any depth, dot-directories a site needs kept",
       {},
       false,
       {".git/HEAD", ".git/objects/ab/cdef", "a/.hg/store", "a/.DS_Store", ".well-known/acme",
        ".htaccess", "img/Thumbs.db", "index.html"},
       {".htaccess", ".well-known/", ".well-known/acme", "a/", "archive/", "img/", "index.html"},
       {".git/ vcs", "a/.DS_Store desktop", "a/.hg/ vcs", "img/Thumbs.db desktop"}},
      {"--include-all keeps them",
       {},
       true,
       {".git/HEAD", "a/.DS_Store"},
       {".git/", ".git/HEAD", "a/", "a/.DS_Store", "archive/"},
       {}},
      {"patterns, the archive directory and the log never matched",
       {"*.json", "/archive/", "drafts/", "/b/**"},
       false,
       {"archive/logrelease.json", "archive/v1.json", "a/drafts/x.html", "drafts", "b/c/d",
        "data.json", "keep.html"},
       {"a/", "archive/", "b/", "drafts", "keep.html"},
       {"a/drafts/ pattern", "archive/v1.json pattern", "b/c/ pattern", "data.json pattern"}},
      {"a tree without any of them is walked as before",
       {},
       false,
       {"css/site.css", ".well-known/security.txt", "index.html"},
       {".well-known/", ".well-known/security.txt", "archive/", "css/", "css/site.css",
        "index.html"},
       {}},
  };
  for (const ExcludeCase& c : cases) {
    testing_support::ScratchDir scratch;
    MakeTree(scratch.path(), c.tree);
    // Rules fresh from the constructor already leave out version-control and desktop entries, as
    // the first case shows without a pattern. IncludeAll() is what keeps them.
    ExcludeRules rules;
    if (c.include_all) rules.IncludeAll();
    std::string err;
    for (const std::string& pattern : c.patterns) ASSERT_TRUE(rules.AddPattern(pattern, &err));
    std::vector<TreeNode> nodes;
    std::vector<LeftOut> left_out;
    std::vector<std::string> problems;
    EXPECT_TRUE(WalkRelease(scratch.path().string(), true, rules, &nodes, &left_out, &problems))
        << c.name;
    EXPECT_EQ(std::vector<std::string>(), problems) << c.name;
    EXPECT_EQ(c.want, Listed(nodes)) << c.name;
    EXPECT_EQ(c.want_left_out, LeftOutText(left_out)) << c.name;
  }
}

// Walks one tree twice. With the pattern, the bad name and the broken link are left out and the
// walk succeeds; without it, the same two entries are problems. The broken link in .git is
// reported neither time, because the default rules leave out .git and nothing in it is looked at.
TEST(WalkReleaseTest, WhatIsLeftOutIsNoProblem) {
  testing_support::ScratchDir scratch;
  std::string why;
  if (!MakeTree(scratch.path(), {"archive/", ".git/gone -> nowhere", "x.tmp -> nowhere"}, &why)) {
    GTEST_SKIP() << why;
  }
#if !defined(_WIN32)
  // Windows keeps names in UTF-16: bytes that are not UTF-8 cannot name a file there.
  MakeTree(scratch.path(), {"bad\xff.tmp"});
#endif
  ExcludeRules rules;
  std::string err;
  ASSERT_TRUE(rules.AddPattern("*.tmp", &err));
  std::vector<TreeNode> nodes;
  std::vector<LeftOut> left_out;
  std::vector<std::string> problems;
  EXPECT_TRUE(WalkRelease(scratch.path().string(), true, rules, &nodes, &left_out, &problems));
  EXPECT_EQ(std::vector<std::string>(), problems);
  EXPECT_EQ(std::vector<std::string>({"archive/"}), Listed(nodes));
  // The broken link is matched as a file; the rules without the pattern find both problems.
  std::vector<std::string> want = {".git/ vcs"};
#if !defined(_WIN32)
  want.push_back("bad\xff.tmp pattern");
#endif
  want.push_back("x.tmp pattern");
  // The wanted records were pushed in the byte order of their names: .git, then the bad name where
  // it exists, then x.tmp.
  EXPECT_EQ(want, LeftOutText(left_out));
  std::vector<std::string> want_problems;
#if !defined(_WIN32)
  // The message has the byte escaped, while the left-out record above keeps it raw. A plain slash
  // will do as separator, since this line is not built on Windows.
  want_problems.push_back(scratch.path().string() + "/bad\\xFF.tmp: the name is not valid UTF-8");
#endif
  want_problems.push_back(sys::JoinPath(scratch.path().string(), "x.tmp") +
                          ": symbolic link to a missing target");
  // The vectors still hold the first walk's results, which this call clears.
  EXPECT_FALSE(
      WalkRelease(scratch.path().string(), true, ExcludeRules(), &nodes, &left_out, &problems));
  EXPECT_EQ(want_problems, problems);
}

// The rejected texts cover a byte that cannot start a sequence, a sequence cut short, overlong
// forms, a surrogate and a value past U+10FFFF.
TEST(Utf8Test, AcceptsWellFormedTextOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain.txt", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},
      {"\xc3", false},
      {"\xc0\x80", false},
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(want, IsValidUtf8(text)) << text;
  // C3 asks for a continuation byte and "(" is none, so C3 alone is escaped and "(" is kept. The
  // complete sequence before it stays as it is.
  EXPECT_EQ("caf\xc3\xa9\\xC3(\\xFF", EscapeInvalidUtf8("caf\xc3\xa9\xc3(\xff"));
}

}  // namespace
}  // namespace logtool
