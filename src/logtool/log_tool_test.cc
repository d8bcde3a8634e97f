/*
 * Runs the whole command through RunLogTool on real directories and checks the exit status, the
 * text on both consoles and the bytes of the log. The fixture gives each test a scratch directory:
 * Write builds the tree, and Run leaves its output in out_ and err_ for the expectations that
 * follow. Several tests make a log, then change the tree or the options and run again, so the
 * order of their steps matters.
 */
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
  // The release directory is only named here; the first Write or create_directories makes it.
  // Being one level below the scratch directory, it leaves room for exclude files that the walk
  // does not meet.
  void SetUp() override { root_ = (scratch_.path() / "site").string(); }

  // Clears both consoles first, so that expectations see the output of the latest run alone.
  int Run(const std::vector<std::string>& args) {
    out_.Clear();
    err_.Clear();
    return RunLogTool(args, out_, err_);
  }

  // Makes the missing parent directories, root_ included. A second call with the same path
  // replaces the content, which is how a test changes a file. Binary mode keeps line ends as
  // given, so digests are the same on every platform.
  void Write(const std::string& path, const std::string& content) {
    fs::create_directories((fs::path(root_) / path).parent_path());
    std::ofstream(fs::path(root_) / path, std::ios::binary) << content;
  }

  std::string Read(const std::string& path) {
    std::ifstream in(fs::path(root_) / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Joined in the same way as in the tool, so that the path reads the same in its messages.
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
  // The test never makes "archive", yet it is listed, because the tool makes it during the walk.
  // The empty file still has a digest, which tells it apart from a directory.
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

  // The log now lies in the tree itself, but is neither counted nor reported.
  ASSERT_EQ(kExitOk, Run({"--check", root_}));
  EXPECT_EQ(LogPath() + " describes the tree: 2 directories, 2 files\n", out_.text());

  // The second run meets the log of the first. Equal bytes show that the log never lists itself.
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
  // Findings about entries of the log come first, in log order, and files the log lacks come last.
  EXPECT_EQ("changed: a.txt\nmissing: b.txt\nnot in the log: c.txt\n", out_.text());
  EXPECT_EQ("", err_.text());
}

TEST_F(LogToolTest, CheckWithoutALogOrWithABrokenOne) {
  fs::create_directories(fs::path(root_) / "archive");
  EXPECT_EQ(kExitError, Run({"--check", root_}));
  EXPECT_EQ("quorvanelle-log: open " + LogPath() + ": " + testing_support::kNoSuchFile + "\n",
            err_.text());
  // This is valid JSON but not an array of entries. Only the start of the message is compared, up
  // to the path of the log.
  Write("archive/logrelease.json", "{}");
  EXPECT_EQ(kExitError, Run({"--check", root_}));
  EXPECT_EQ(0u, err_.text().find("quorvanelle-log: " + LogPath() + ": ")) << err_.text();
  EXPECT_EQ("", out_.text());
}

TEST_F(LogToolTest, ProblemsOfTheTreeStopBeforeAnyLogIsWritten) {
  Write("a.txt", "a");
  std::string why;
  // Some systems refuse to make symbolic links, for example for lack of rights; the test is then
  // skipped, not failed.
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
  // The last drawing of the line, then the return and erase that Finish() causes. Only the end of
  // the screen's text is compared, so it does not matter how often the line was drawn before.
  const std::string last = "\rhashed 1 file, 3 B\x1b[K\r\x1b[K";
  ASSERT_GE(screen.text().size(), last.size());
  EXPECT_EQ(last, screen.text().substr(screen.text().size() - last.size())) << screen.text();
  EXPECT_EQ("wrote " + LogPath() + ": 1 directory, 1 file\n", out_.text());
}

TEST_F(LogToolTest, LeftOutEntriesAreCountedOnlyInTheSummary) {
  Write("index.html", "abc");
  // A leading dot alone does not leave a directory out: .well-known and its file are both counted.
  Write(".well-known/security.txt", "contact");
  ASSERT_EQ(kExitOk, Run({root_})) << err_.text();
  EXPECT_EQ("wrote " + LogPath() + ": 2 directories, 2 files\n", out_.text());
  const std::string clean_log = Read("archive/logrelease.json");

  Write(".git/HEAD", "ref: refs/heads/main");
  Write(".git/refs/heads/main", "0123");
  Write("img/.DS_Store", "x");
  Write("img/Thumbs.db", "x");
  Write("notes.bak", "x");
  fs::create_directories(fs::path(root_) / "drafts");
  ASSERT_EQ(kExitOk, Run({root_, "--exclude", "*.bak", "--exclude=/drafts/"})) << err_.text();
  // A directory that is left out counts once, whatever it holds: .git is one entry despite its two
  // files. The two pattern matches are notes.bak and drafts. The three directories are archive,
  // .well-known and img, which stays although both its files are left out.
  EXPECT_EQ("wrote " + LogPath() +
                ": 3 directories, 2 files (left out: 1 version-control directory, 2 desktop "
                "metadata files, 2 matching an exclude pattern)\n",
            out_.text());
  EXPECT_EQ("", err_.text());
  // The empty img/ is listed; nothing else differs from the log of the tree without them.
  const std::string with_img = Read("archive/logrelease.json");
  // Cutting this entry out has to give the earlier log byte for byte. It ends with a comma, which
  // fits because img is not the last entry: index.html follows it.
  const std::string img_entry = "\t{\n\t\t\"path\": \"img\",\n\t\t\"md5f\": \"\"\n\t},\n";
  const size_t at = with_img.find(img_entry);
  ASSERT_NE(std::string::npos, at) << with_img;
  EXPECT_EQ(clean_log, std::string(with_img).erase(at, img_entry.size()));
}

TEST_F(LogToolTest, CheckWalksByTheSameRules) {
  Write("index.html", "abc");
  Write(".git/HEAD", "ref");
  ASSERT_EQ(kExitOk, Run({root_}));
  // Comes after the log was written, so css and notes.bak are new to it, while Thumbs.db is left
  // out by default.
  Write("css/Thumbs.db", "x");
  fs::create_directories(fs::path(root_) / "css");
  Write("notes.bak", "x");

  struct CheckRun {
    std::vector<std::string> options;
    int status;
    std::string out;
  };
  // In the second run the pattern css/ leaves out the directory as one entry, so the Thumbs.db
  // inside is not counted as a desktop file; the two matches are css and notes.bak. In the last
  // run --include-all brings .git back into the tree, but the exclude patterns still apply.
  const std::vector<CheckRun> runs = {
      {{"--exclude", "*.bak"}, kExitFindings, "not in the log: css\n"},
      {{"--exclude", "*.bak", "--exclude", "css/"},
       kExitOk,
       LogPath() + " describes the tree: 1 directory, 1 file (left out: 1 version-control "
                   "directory, 2 matching an exclude pattern)\n"},
      {{}, kExitFindings, "not in the log: css\nnot in the log: notes.bak\n"},
      {{"--include-all", "--exclude", "css/", "--exclude", "*.bak"},
       kExitFindings,
       "not in the log: .git\nnot in the log: .git/HEAD\n"},
  };
  for (const CheckRun& run : runs) {
    std::vector<std::string> args = {"--check", root_};
    args.insert(args.end(), run.options.begin(), run.options.end());
    EXPECT_EQ(run.status, Run(args)) << testing::PrintToString(run.options);
    EXPECT_EQ(run.out, out_.text()) << testing::PrintToString(run.options);
    EXPECT_EQ("", err_.text()) << testing::PrintToString(run.options);
  }

  // A log that lists what the rules leave out.
  ASSERT_EQ(kExitOk, Run({"--include-all", root_}));
  EXPECT_EQ(kExitFindings, Run({"--check", "--exclude", "*.bak", root_}));
  // The directory css is not named, because only the file in it is left out and css itself is
  // still in both the log and the tree.
  EXPECT_EQ("excluded: .git\nexcluded: .git/HEAD\nexcluded: css/Thumbs.db\nexcluded: notes.bak\n",
            out_.text());
}

TEST_F(LogToolTest, ExcludeFiles) {
  Write("index.html", "abc");
  Write("a/old.bak", "x");
  Write("drafts/next.html", "x");
  const std::string excludes = (scratch_.path() / "excludes.txt").string();
  // Windows line ends: the carriage return must not become part of a pattern, and a line with
  // nothing else counts as blank.
  std::ofstream(excludes, std::ios::binary) << "# not published\r\n*.bak\r\n\r\n/drafts/\r\n";
  ASSERT_EQ(kExitOk, Run({"--exclude-from", excludes, root_})) << err_.text();
  // The directories are archive and a, which is listed although its only file is left out. The two
  // matches are a/old.bak and the whole of drafts.
  EXPECT_EQ(
      "wrote " + LogPath() + ": 2 directories, 1 file (left out: 2 matching an exclude pattern)\n",
      out_.text());
  ASSERT_EQ(kExitOk, Run({"--check", "--exclude-from=" + excludes, root_})) << out_.text();
}

TEST_F(LogToolTest, BadExcludeOptionsStopBeforeAnyLogIsWritten) {
  Write("index.html", "abc");
  const std::string missing = (scratch_.path() / "none.txt").string();
  const std::string bad = (scratch_.path() / "bad.txt").string();
  std::ofstream(bad, std::ios::binary) << "*.bak\na//b\n";
  // The first three cases fail while the arguments are parsed, the last two when the exclude files
  // are read. The last one uses --check on a tree without a log and still reports the pattern,
  // which shows that the exclude files are read before the log.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{root_, "--exclude"}, "--exclude needs a pattern (see --help)"},
      {{"--exclude", "", root_}, "--exclude: the pattern is empty (see --help)"},
      {{"--exclude-from"}, "--exclude-from needs a file (see --help)"},
      {{"--exclude-from", missing, root_},
       "--exclude-from: open " + missing + ": " + testing_support::kNoSuchFile},
      {{"--exclude-from", bad, "--check", root_},
       bad + ": line 2: the pattern \"a//b\" has an empty component"},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(kExitError, Run(args)) << testing::PrintToString(args);
    EXPECT_EQ("", out_.text()) << testing::PrintToString(args);
    EXPECT_EQ("quorvanelle-log: " + want + "\n", err_.text()) << testing::PrintToString(args);
  }
  EXPECT_FALSE(fs::exists(LogPath()));
}

struct ArgsCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST_F(LogToolTest, Arguments) {
  // After "--" an argument is a directory even when it starts with dashes, so the last case gets
  // as far as the walk and fails on the missing directory.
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
