#include "logtool/log_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "msg/terminal_console.h"
#include "sys/paths.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"
#include "version.h"

namespace logtool {
namespace {

namespace fs = std::filesystem;

class LogToolTest : public testing::Test {
 protected:
  void SetUp() override { root_ = (scratch_.path() / "site").string(); }

  int Run(const std::vector<std::string>& args) {
    out_.Clear();
    err_.Clear();
    return RunLogTool(args, out_, err_);
  }

  void Write(const std::string& path, const std::string& content) {
    fs::create_directories((fs::path(root_) / path).parent_path());
    std::ofstream(fs::path(root_) / path, std::ios::binary) << content;
  }

  std::string Read(const std::string& path) {
    std::ifstream in(fs::path(root_) / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string LogPath() {
    return sys::JoinPath(sys::JoinPath(root_, "archive"), "logrelease.json");
  }

  testing_support::ScratchDir scratch_;
  std::string root_;
  msg::StringConsole out_, err_;
};

TEST_F(LogToolTest, WritesTheLogThenFindsItDescribesTheTree) {
  Write("index.html", "abc");
  Write("css/empty.css", "");
  ASSERT_EQ(kExitOk, Run({root_})) << err_.text();
  EXPECT_EQ("wrote " + LogPath() + ": 2 directories, 2 files\n", out_.text());
  EXPECT_EQ("", err_.text());
  EXPECT_EQ(
      "[\n"
      "\t{\n\t\t\"path\": \"archive\",\n\t\t\"md5f\": \"\"\n\t},\n"
      "\t{\n\t\t\"path\": \"css\",\n\t\t\"md5f\": \"\"\n\t},\n"
      "\t{\n\t\t\"path\": \"css/empty.css\",\n\t\t\"md5f\": "
      "\"d41d8cd98f00b204e9800998ecf8427e\"\n\t},\n"
      "\t{\n\t\t\"path\": \"index.html\",\n\t\t\"md5f\": "
      "\"900150983cd24fb0d6963f7d28e17f72\"\n\t}\n"
      "]",
      Read("archive/logrelease.json"));

  ASSERT_EQ(kExitOk, Run({"--check", root_}));
  EXPECT_EQ(LogPath() + " describes the tree: 2 directories, 2 files\n", out_.text());

  const std::string first = Read("archive/logrelease.json");
  ASSERT_EQ(kExitOk, Run({root_}));
  EXPECT_EQ(first, Read("archive/logrelease.json"));
}

TEST_F(LogToolTest, CheckPrintsOneLinePerFinding) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  ASSERT_EQ(kExitOk, Run({root_}));
  Write("a.txt", "changed");
  fs::remove(fs::path(root_) / "b.txt");
  Write("c.txt", "new");
  EXPECT_EQ(kExitFindings, Run({"--check", root_}));
  EXPECT_EQ("changed: a.txt\nmissing: b.txt\nnot in the log: c.txt\n", out_.text());
  EXPECT_EQ("", err_.text());
}

TEST_F(LogToolTest, CheckWithoutALogOrWithABrokenOne) {
  fs::create_directories(fs::path(root_) / "archive");
  EXPECT_EQ(kExitError, Run({"--check", root_}));
  EXPECT_EQ("quorvanelle-log: open " + LogPath() + ": " + testing_support::kNoSuchFile + "\n",
            err_.text());
  Write("archive/logrelease.json", "{}");
  EXPECT_EQ(kExitError, Run({"--check", root_}));
  EXPECT_EQ(0u, err_.text().find("quorvanelle-log: " + LogPath() + ": ")) << err_.text();
  EXPECT_EQ("", out_.text());
}

TEST_F(LogToolTest, ProblemsOfTheTreeStopBeforeAnyLogIsWritten) {
  Write("a.txt", "a");
  std::string why;
  if (!testing_support::MakeSymlink("gone", fs::path(root_) / "link", false, &why)) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(kExitError, Run({root_}));
  EXPECT_EQ("quorvanelle-log: " + root_ + "/link: symbolic link to a missing target\n",
            err_.text());
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ("", out_.text());
}

TEST_F(LogToolTest, ProgressIsTheErrorConsolesStatusLineAndLeavesNothingBehind) {
  Write("a.txt", "abc");
  msg::StringConsole screen;
  msg::TerminalConsole terminal(screen, msg::StatusStyle::kEscapes, [] { return 80; });
  ASSERT_EQ(kExitOk, RunLogTool({root_}, out_, terminal)) << screen.text();
  const std::string last = "\rhashed 1 file, 3 B\x1b[K\r\x1b[K";
  ASSERT_GE(screen.text().size(), last.size());
  EXPECT_EQ(last, screen.text().substr(screen.text().size() - last.size())) << screen.text();
  EXPECT_EQ("wrote " + LogPath() + ": 1 directory, 1 file\n", out_.text());
}

struct ArgsCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST_F(LogToolTest, Arguments) {
  const std::vector<ArgsCase> cases = {
      {{"--version"}, kExitOk, "quorvanelle-log " QV_VERSION "\n", ""},
      {{}, kExitError, "", "quorvanelle-log: no release directory given (see --help)\n"},
      {{"a", "b"},
       kExitError,
       "",
       "quorvanelle-log: more than one release directory given (see --help)\n"},
      {{"--check"}, kExitError, "", "quorvanelle-log: no release directory given (see --help)\n"},
      {{"-x", "a"}, kExitError, "", "quorvanelle-log: unknown option -x (see --help)\n"},
      {{""}, kExitError, "", "quorvanelle-log: the release directory is an empty text\n"},
      {{"--", "--nowhere"},
       kExitError,
       "",
       std::string("quorvanelle-log: stat --nowhere: ") + testing_support::kNoSuchFile + "\n"},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(c.status, Run(c.args)) << testing::PrintToString(c.args);
    EXPECT_EQ(c.out, out_.text()) << testing::PrintToString(c.args);
    EXPECT_EQ(c.err, err_.text()) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(kExitOk, Run({"--help"}));
  EXPECT_EQ(0u,
            out_.text().find("Usage: quorvanelle-log DIR\n       quorvanelle-log --check DIR\n"));
}

}  // namespace
}  // namespace logtool
