#include "sys/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
  }
  std::string Path(const std::string& name) { return (root_ / name).string(); }
  // A file of `size` bytes that takes no disk space.
  void MakeFile(const std::string& name, off_t size) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name)).close();
    ASSERT_EQ(0, ::truncate(Path(name).c_str(), size)) << name;
  }

  testing_support::ScratchDir scratch_;
  const fs::path& root_ = scratch_.path();
};

TEST_F(FilesTest, ReadFile) {
  std::ofstream(Path("full")) << "{\"a\": 1}";
  std::ofstream(Path("empty")).close();
  fs::create_directory(Path("dir"));
  const struct {
    std::string name;
    bool exists;
    std::string content;
  } cases[] = {
      {"full", true, "{\"a\": 1}"}, {"empty", true, ""},          {"dir", true, ""},
      {"missing", false, ""},       {"missing/below", false, ""},
  };
  for (const auto& test : cases) {
    std::string content = "stale";
    EXPECT_EQ(test.exists, ReadFile(Path(test.name), &content)) << test.name;
    EXPECT_EQ(test.content, content) << test.name;
  }
}

TEST_F(FilesTest, WriteJsonFileIndentsWithTabsAndCreatesOwnerOnlyFile) {
  nlohmann::ordered_json data;
  data["Name"] = "x";
  data["List"] = nlohmann::ordered_json::array({1, 2});
  data["Empty"] = nlohmann::ordered_json::object();
  std::string what, err;
  ASSERT_TRUE(WriteJsonFile(data, Path("out.json"), &what, &err)) << err;
  std::string content;
  ASSERT_TRUE(ReadFile(Path("out.json"), &content));
  EXPECT_EQ("{\n\t\"Name\": \"x\",\n\t\"List\": [\n\t\t1,\n\t\t2\n\t],\n\t\"Empty\": {}\n}",
            content);
  struct stat st;
  ASSERT_EQ(0, ::stat(Path("out.json").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(FilesTest, WriteJsonFileFailures) {
  std::string what, err;
  EXPECT_FALSE(WriteJsonFile(nlohmann::ordered_json(1), Path("no/such/dir.json"), &what, &err));
  EXPECT_EQ("WriteFile(sys)", what);
  EXPECT_EQ("open " + Path("no/such/dir.json") + ": no such file or directory", err);

  EXPECT_FALSE(WriteJsonFile(nlohmann::ordered_json("\xFF"), Path("bad.json"), &what, &err));
  EXPECT_EQ("MarshalIndent(sys)", what);
}

TEST_F(FilesTest, DirSizeMBThresholds) {
  const struct {
    off_t bytes;
    std::string text;
  } cases[] = {
      {0, ""},
      {1048575, ""},
      {1048576, " (1 MB)"},
      {5 * 1048576 + 1048576 / 2, " (5 MB)"},
      {10 * 1048576 - 1, " (9 MB)"},
      {1000000, ""},
  };
  for (const auto& test : cases) {
    fs::remove_all(Path("tree"));
    MakeFile("tree/a/one", test.bytes / 2);
    MakeFile("tree/b", test.bytes - test.bytes / 2);
    EXPECT_EQ(test.text, DirSizeMB(Path("tree"))) << test.bytes;
  }
  EXPECT_EQ("", DirSizeMB(Path("missing")));
  MakeFile("single", 3 * 1048576);
  EXPECT_EQ(" (3 MB)", DirSizeMB(Path("single")));
}

TEST_F(FilesTest, DirSizeCountsLinksAsEntriesWithoutFollowingThem) {
  MakeFile("tree/f", 100);
  MakeFile("big", 50 * 1048576);
  fs::create_symlink(Path("big"), Path("tree/link"));
  EXPECT_EQ(100 + static_cast<int64_t>(Path("big").size()), TreeBytes(Path("tree")));
}

TEST_F(FilesTest, DirSizeWalkEndsAtTheFirstDirectoryThatCannotBeListed) {
  MakeFile("a_before", 10);
  MakeFile("locked/inside", 1000);
  MakeFile("z_after", 100);
  fs::permissions(Path("locked"), fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(10, TreeBytes(root_.string()));
    return;
  }
  // Root lists any directory: walk as an unprivileged user in a child process instead.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(static_cast<int>(std::min<int64_t>(TreeBytes(root_.string()), 254)));
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(10, WEXITSTATUS(status));
}

}  // namespace
}  // namespace sys
