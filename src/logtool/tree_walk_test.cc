#include "logtool/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"

namespace logtool {
namespace {

namespace fs = std::filesystem;

// A tree described by its paths: "d/" is a directory, "x -> target" a symbolic link, anything
// else a file holding its own name.
void MakeTree(const fs::path& root, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const size_t arrow = path.find(" -> ");
    if (arrow != std::string::npos) {
      fs::create_directories((root / path.substr(0, arrow)).parent_path());
      fs::create_symlink(path.substr(arrow + 4), root / path.substr(0, arrow));
    } else if (path.back() == '/') {
      fs::create_directories(root / path);
    } else {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path) << path;
    }
  }
}

// The walk's nodes as "path" for files and "path/" for directories.
std::vector<std::string> Listed(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> listed;
  for (const TreeNode& node : nodes) listed.push_back(node.path + (node.directory ? "/" : ""));
  return listed;
}

struct WalkCase {
  std::string name;
  std::vector<std::string> tree;
  std::vector<std::string> want;
};

TEST(WalkReleaseTest, ListsTheTreeInByteOrderEachDirectoryBeforeItsContent) {
  const std::vector<WalkCase> cases = {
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
  for (const WalkCase& c : cases) {
    testing_support::ScratchDir scratch;
    MakeTree(scratch.path(), c.tree);
    std::vector<TreeNode> nodes;
    std::vector<std::string> problems;
    EXPECT_TRUE(WalkRelease(scratch.path().string(), true, &nodes, &problems)) << c.name;
    EXPECT_EQ(std::vector<std::string>(), problems) << c.name;
    EXPECT_EQ(c.want, Listed(nodes)) << c.name;
    EXPECT_TRUE(fs::is_directory(scratch.path() / "archive")) << c.name;
  }
}

TEST(WalkReleaseTest, GivesLocalPathsBelowTheRootAsGiven) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"archive/", "css/site.css"});
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  ASSERT_TRUE(WalkRelease(scratch.path().string() + "//", true, &nodes, &problems));
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(scratch.path().string() + "/css/site.css", nodes[2].local_path);
}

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

TEST(WalkReleaseTest, NamesWhatTheUploadCouldNotSend) {
  const std::vector<ProblemCase> cases = {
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
  for (const ProblemCase& c : cases) {
    testing_support::ScratchDir scratch;
    MakeTree(scratch.path(), c.tree);
    std::vector<TreeNode> nodes;
    std::vector<std::string> problems;
    EXPECT_FALSE(WalkRelease(scratch.path().string(), true, &nodes, &problems)) << c.name;
    std::string want = c.want;
    want.replace(0, 1, scratch.path().string());
    EXPECT_EQ(std::vector<std::string>({want}), problems) << c.name;
  }
}

TEST(WalkReleaseTest, NamesAFifoAndGoesOnToTheNextProblem) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"archive/", "z -> gone", "ok.txt"});
  ASSERT_EQ(0, ::mkfifo((scratch.path() / "pipe").c_str(), 0600));
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  EXPECT_FALSE(WalkRelease(scratch.path().string(), true, &nodes, &problems));
  const std::string root = scratch.path().string();
  EXPECT_EQ(std::vector<std::string>(
                {root + "/pipe: a FIFO, which a release cannot hold (only directories and files)",
                 root + "/z: symbolic link to a missing target"}),
            problems);
  EXPECT_EQ(std::vector<std::string>({"archive/", "ok.txt"}), Listed(nodes));
}

TEST(WalkReleaseTest, RootThatIsMissingOrAFile) {
  testing_support::ScratchDir scratch;
  MakeTree(scratch.path(), {"file"});
  const std::string missing = (scratch.path() / "missing").string();
  const std::string file = (scratch.path() / "file").string();
  std::vector<TreeNode> nodes;
  std::vector<std::string> problems;
  EXPECT_FALSE(WalkRelease(missing, true, &nodes, &problems));
  EXPECT_EQ(std::vector<std::string>({"stat " + missing + ": no such file or directory"}),
            problems);
  EXPECT_FALSE(WalkRelease(file, true, &nodes, &problems));
  EXPECT_EQ(std::vector<std::string>({file + ": not a directory"}), problems);
}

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
  EXPECT_EQ("caf\xc3\xa9\\xC3(\\xFF", EscapeInvalidUtf8("caf\xc3\xa9\xc3(\xff"));
}

}  // namespace
}  // namespace logtool
