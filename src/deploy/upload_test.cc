// The upload operations against an in-memory remote host: which requests go out, in which order,
// what the console shows and what the failure list collects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <tuple>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "deploy/full_upload.h"
#include "deploy/release_log_upload.h"
#include "deploy/sync.h"
#include "deploy/upload_file.h"
#include "msg/progress.h"
#include "msg/terminal_console.h"
#include "testing/fake_remote_files.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;
using Requests = std::vector<std::string>;

// The temporary log of every run in these tests.
const char kPart[] = "archive/logrelease.json.0123456789abcdef.part";

// Gives each test an empty release directory on disk, a remote host in memory and a console that
// keeps its text. A test writes its release with Local, runs an operation on D(), and then
// compares the requests, the text shown and the failure list. Tests that go through a table of
// cases mostly build their own remote, console and Deployment, so that neither an injected refusal
// nor an old failure reaches the next case.
class UploadTest : public testing::Test {
 protected:
  // The log is two bytes long, which is where the "0 2" in the expected writes of the log comes
  // from.
  void SetUp() override { Local("archive/logrelease.json", "[]"); }

  // Writes a file of the release, making the directories above it first. The path is taken as
  // UTF-8 on every platform, and binary mode keeps line ends as the test gave them.
  void Local(const std::string& path, const std::string& content) {
    fs::create_directories((root_ / fs::u8path(path)).parent_path());
    std::ofstream(root_ / fs::u8path(path), std::ios::binary) << content;
  }
  // Returns the same Deployment each time and sets just these three fields, so failures gathered
  // by earlier calls in a test stay in errorList and can be counted at the end.
  Deployment& D(const std::string& remoteDir = "www/") {
    deployment_.localReleasePath = testing_support::Utf8Path(root_);
    deployment_.remoteDir = remoteDir;
    deployment_.logPartPath = kPart;
    return deployment_;
  }

  // The order of these members matters, since they are built from top to bottom: root_ refers into
  // scratch_, and deployment_ is handed remote_ and out_.
  testing_support::ScratchDir scratch_;
  const fs::path& root_ = scratch_.path();
  FakeRemoteFiles remote_;
  msg::StringConsole out_;
  Deployment deployment_{remote_, out_, "", "", {}};
};

// Covers a file that ends inside a block, one that fills a block exactly and an empty one. 70000
// bytes are two blocks of 32768 and a rest of 4464; 32768 bytes make one write with no empty write
// after it; an empty file is still created and closed, so that it exists on the server.
TEST_F(UploadTest, FileIsSentInBlocksOf32KiB) {
  const struct {
    size_t size;
    Requests writes;
  } cases[] = {
      {70000, {"write www/f 0 32768", "write www/f 32768 32768", "write www/f 65536 4464"}},
      {32768, {"write www/f 0 32768"}},
      {0, {}},
  };
  for (const auto& test : cases) {
    std::string content(test.size, '\0');
    // The values wrap at a byte and repeat after 256 positions, with no two alike in between, so
    // content that slips by a few bytes does not compare equal.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Local("f", content);
    // The cases share the fixture's remote and console, so what the case before left there is
    // cleared first.
    remote_.requests_.clear();
    out_.Clear();
    uploadFile(D(), "f");
    Requests expected = {"create www/f"};
    expected.insert(expected.end(), test.writes.begin(), test.writes.end());
    expected.push_back("close www/f");
    EXPECT_EQ(expected, remote_.requests_) << test.size;
    EXPECT_EQ(content, remote_.files_["www/f"]) << test.size;
    EXPECT_EQ(" [file] f\n", out_.text()) << test.size;
  }
  EXPECT_TRUE(deployment_.errorList.empty());
}

// Goes through the points where sending one file can fail. A missing local file causes no request;
// a refused create leaves no handle to close; after a failed write the handle is still closed; and
// an error that shows up only at the close counts as a failed upload, though both writes of the
// 40000 bytes (32768 and 7232) went out.
TEST_F(UploadTest, FileFailures) {
  Local("css/a.css", std::string(40000, 'a'));
  const std::string local = (root_ / "css/a.css").string();
  // An empty `op` marks the case in which the local file is missing; in the others `error` is what
  // the remote answers to `op` on `path`.
  const struct {
    const char* name;
    std::string op, path, error;
    Requests requests;
    std::string failure;
  } cases[] = {
      {"missing local file", "", "", "", {}, ""},
      {"create refused",
       "create",
       "www/css/a.css",
       "file does not exist",
       {"create www/css/a.css"},
       "create remote file: css/a.css\n   file does not exist"},
      {"second write refused",
       "write",
       "www/css/a.css",
       "connection lost",
       {"create www/css/a.css", "write www/css/a.css 0 32768", "close www/css/a.css"},
       "upload file: css/a.css\n   connection lost"},
      {"close reports a failed write",
       "close",
       "www/css/a.css",
       "sftp: \"disk full\" (SSH_FX_FAILURE)",
       {"create www/css/a.css", "write www/css/a.css 0 32768", "write www/css/a.css 32768 7232",
        "close www/css/a.css"},
       "upload file: css/a.css\n   sftp: \"disk full\" (SSH_FX_FAILURE)"},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (!test.op.empty()) remote.Fail(test.op, test.path, test.error);
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    std::string path = test.op.empty() ? "css/missing.css" : "css/a.css";
    uploadFile(d, path);
    if (test.op.empty()) {
      // This message holds the full local path, which depends on the scratch directory, so it is
      // put together here and the row's `failure` stays empty.
      EXPECT_EQ(Requests{}, remote.requests_) << test.name;
      ASSERT_EQ(1u, d.errorList.size());
      EXPECT_EQ("open local file: css/missing.css\n   open " +
                    LocalPathOf(d.localReleasePath, "css/missing.css") + ": " +
                    testing_support::kNoSuchFile,
                d.errorList[0]);
    } else {
      EXPECT_EQ(test.requests, remote.requests_) << test.name;
      EXPECT_EQ(std::vector<std::string>{test.failure}, d.errorList) << test.name;
    }
    // The " [file]" line stands for a finished upload, so a file that failed at whatever point
    // shows none.
    EXPECT_EQ("", out.text()) << test.name;
  }
}

#if !defined(_WIN32)
// Windows allows no control character in a file name; elsewhere a release may hold one.
TEST_F(UploadTest, ControlCharactersInNamesShowAsQuestionMarks) {
  Local("a\x1b[2J.css", "a");
  Deployment& d = D();
  uploadFile(d, "a\x1b[2J.css");
  MakeDirectory(d, "new\nline");
  uploadFile(d, "gone\r\xff.css");
  EXPECT_EQ(" [file] a?[2J.css\n [dir/] www/new?line\n", out_.text());
  EXPECT_EQ(Requests({"create www/a\x1b[2J.css", "write www/a\x1b[2J.css 0 1",
                      "close www/a\x1b[2J.css", "mkdir www/new\nline"}),
            remote_.requests_);
  ASSERT_EQ(1u, d.errorList.size());
  EXPECT_EQ("open local file: gone??.css\n   open " + testing_support::Utf8Path(root_) +
                "/gone??.css: " + testing_support::kNoSuchFile,
            d.errorList[0]);
}
#endif

TEST_F(UploadTest, ProgressOnATerminalIsErasedBeforeTheFileLineOrAFailure) {
  // Five whole blocks, so that the loop below can expect a redraw after blocks 2, 3, 4 and 5 and
  // the totals stay multiples of 32768.
  constexpr uint64_t kSize = 5 * 32768;
  Local("big.bin", std::string(kSize, 'b'));
  // Each block takes 0.6 s: the line appears after the second block and is redrawn after each
  // later one, always at 32768 bytes per 0.6 s.
  std::string progress;
  for (uint64_t blocks = 2; blocks <= 5; ++blocks) {
    progress +=
        "\r" + msg::ProgressLine("big.bin", blocks * 32768, kSize, 32768 / 0.6, 80) + "\x1b[K";
  }
  // The terminal cases end with the status line erased, whether the " [file]" line follows or the
  // close is refused and nothing does. A pipe gets the file line alone, without any escape
  // sequence.
  const struct {
    const char* name;
    bool terminal;
    std::string failing_op;
    std::string shown;
    size_t failures;
  } cases[] = {
      {"terminal, copied", true, "", progress + "\r\x1b[K [file] big.bin\n", 0},
      {"terminal, close refused", true, "close", progress + "\r\x1b[K", 1},
      {"pipe, copied", false, "", " [file] big.bin\n", 0},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (!test.failing_op.empty()) remote.Fail(test.failing_op, "www/big.bin", "disk full");
    msg::StringConsole raw;
    // The terminal console writes into `raw`, so the escape sequences can be compared as text. The
    // width of 80 has to match the one given to ProgressLine above.
    msg::TerminalConsole terminal(raw, msg::StatusStyle::kEscapes, [] { return 80; });
    int64_t now = 0;
    int reads = 0;
    msg::Console& out = test.terminal ? static_cast<msg::Console&>(terminal) : raw;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    // Each read gives a time 600 ms after the one before, beginning at 0: 0, 600, 1200 and so on.
    // Time moves only when it is read, so one read more or less in the upload would change the
    // speeds expected above.
    d.clock = [&] {
      ++reads;
      return (now += 600) - 600;
    };
    uploadFile(d, "big.bin");
    EXPECT_EQ(test.shown, raw.text()) << test.name;
    EXPECT_EQ(test.failures, d.errorList.size()) << test.name;
    // Six reads are one at the start and one after each of the five blocks. Without a terminal
    // there is no progress to time, and the clock is left alone.
    EXPECT_EQ(test.terminal ? 6 : 0, reads) << test.name;
  }
}

// A file that is not a regular one is refused when it is opened, without waiting on it (a FIFO
// would block a read for ever), and nothing is sent.
TEST_F(UploadTest, LocalFileThatIsNotRegularIsRefusedBeforeAnyRequest) {
  fs::create_directories(root_ / "adir");
  std::vector<std::string> paths = {"adir"};
#if !defined(_WIN32)
  // Nothing opens this FIFO for writing, so an open or read that waited for a writer would hang
  // the test instead of failing it.
  ASSERT_EQ(0, ::mkfifo((root_ / "fifo").c_str(), 0600));
  paths.push_back("fifo");
#endif
  for (const std::string& path : paths) uploadFile(D(), path);
  EXPECT_EQ(Requests{}, remote_.requests_);
  EXPECT_EQ("", out_.text());
  std::vector<std::string> failures;
  for (const std::string& path : paths) {
    failures.push_back("open local file: " + path + "\n   not a regular file");
  }
  EXPECT_EQ(failures, deployment_.errorList);
}

// Every byte arrives as it is on disk: no text-mode translation of CR LF, no end at a ^Z, and
// names outside ASCII find their files.
TEST_F(UploadTest, BinaryContentAndNamesOutsideAsciiArriveUnchanged) {
  // The length is given because the text holds a NUL, at which a string made from the bare literal
  // would end. The 14 bytes count that NUL but not the literal's own terminator.
  const std::string binary("GIF89a\x1A\r\n\0\xFF\x1A\n\r", 14);
  const struct {
    std::string path, content;
  } cases[] = {
      {"img/logo.gif", binary},
      {"css/crlf.css", "a {\r\n  color: red;\r\n}\r\n"},
      {"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", "unicode name"},
  };
  for (const auto& test : cases) {
    Local(test.path, test.content);
    uploadFile(D(), test.path);
    EXPECT_EQ(test.content, remote_.files_["www/" + test.path]) << test.path;
  }
  EXPECT_EQ(std::vector<std::string>{}, deployment_.errorList);
}

TEST_F(UploadTest, PathsLeavingTheReleaseAreRefusedBeforeAnyRequest) {
  // "a/.." is refused too, although it leads no further than the release directory itself.
  for (std::string path : {"/etc/passwd", "../secret", "a/../../b", "a/.."}) {
    uploadFile(D(), path);
    MakeDirectory(D(), path);
  }
  EXPECT_EQ(Requests{}, remote_.requests_);
  EXPECT_EQ("", out_.text());
  // Four paths, each tried as a file and then as a directory, give eight failures in turn, so the
  // first two both belong to "/etc/passwd".
  ASSERT_EQ(8u, deployment_.errorList.size());
  EXPECT_EQ("open local file: /etc/passwd\n   path leaves the release directory",
            deployment_.errorList[0]);
  EXPECT_EQ("make directory: /etc/passwd\n   path leaves the release directory",
            deployment_.errorList[1]);
  // Two dots count only as a whole path component; inside a longer name they are ordinary
  // characters.
  for (std::string path : {"a..b/c", "..a", "a/b.."}) EXPECT_FALSE(LeavesReleaseDirectory(path));
}

// The prefix is joined to the path as it stands, with no slash put in between; an added one would
// turn "a/b.txt" into a path from the server's root.
TEST_F(UploadTest, EmptyRemotePrefixUsesTheLogPathItself) {
  Local("a/b.txt", "x");
  uploadFile(D(""), "a/b.txt");
  EXPECT_EQ((Requests{"create a/b.txt", "write a/b.txt 0 1", "close a/b.txt"}), remote_.requests_);
}

// Turns a braced list into the vector the upload functions take. The entries are written as string
// literals, which last as long as the program, so nothing in them can dangle.
std::vector<LogRelease> Log(std::initializer_list<LogRelease> entries) { return entries; }

// The requests that replace the remote log "[]" on a server that offers posix-rename, in a full
// upload: the check before the move finds no log, as the removal of the archive tree left it.
const Requests kLogReplaced = {
    "create www/archive/logrelease.json.0123456789abcdef.part",
    "write www/archive/logrelease.json.0123456789abcdef.part 0 2",
    "close www/archive/logrelease.json.0123456789abcdef.part",
    "open www/archive/logrelease.json",
    "posix-rename www/archive/logrelease.json.0123456789abcdef.part www/archive/logrelease.json"};

// The log is written to a temporary name, the log in place is compared with the one the run began
// from, and only then is the new one moved over it. A failure before the move removes the
// temporary file and leaves the old log. A log that changed meanwhile is removed together with the
// temporary file, so neither run's log remains. A refused move falls back to writing the log in
// place.
TEST_F(UploadTest, ReleaseLogIsReplacedInOneStepOverTheLogTheRunBeganFrom) {
  const std::string part = std::string("www/") + kPart;
  const std::string log = "www/archive/logrelease.json";
  const sftp::Error refused = sftp::Error::Refused(sftp::kFxOpUnsupported, "sftp: \"no\" (SSH_FX_OP_UNSUPPORTED)");
  // The two stages that most cases begin with: sending the temporary file, and reading the log in
  // place for comparison. Cases that stop earlier spell out their own requests.
  const Requests sent = {"create " + part, "write " + part + " 0 2", "close " + part};
  const Requests checked = {"open " + log, "read " + log, "close " + log};
  // Takes its first list by value, so `sent` and `checked` stay unchanged for the rows that
  // follow.
  auto then = [](Requests a, const Requests& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string changed =
      std::string("upload file: archive/logrelease.json\n   ").append(kServerChangedMeanwhile);
  // "old" against "older log" shows why the check reads one byte past the known length: the first
  // three bytes are equal, and only a fourth tells the longer log apart.
  const struct {
    const char* name;
    bool posix_rename;
    // No value means that there is no log. With none at the start, finding one now is already a
    // change, so those rows open and close it without a read.
    std::optional<std::string> start, now;  // the remote log read at the start, and now
    std::vector<std::tuple<std::string, std::string, sftp::Error>> fail;  // op, path, error
    Requests requests;
    std::string failure;  // empty: the log is in place and its line printed
    std::optional<std::string> log_after;
  } cases[] = {
      {"posix-rename offered", true, "old", "old", {},
       then(then(sent, checked), {"posix-rename " + part + " " + log}), "", "[]"},
      {"posix-rename not offered: old log removed, then renamed", false, "old", "old", {},
       then(then(sent, checked), {"remove " + log, "rename " + part + " " + log}), "", "[]"},
      {"removal of the old log refused: the rename's refusal writes it in place", false, "old",
       "old", {{"remove", log, refused}},
       then(then(sent, checked), {"remove " + log, "rename " + part + " " + log, "create " + log,
                                  "write " + log + " 0 2", "close " + log, "remove " + part}),
       "", "[]"},
      {"posix-rename refused: written in place", true, "old", "old", {{"posix-rename", part, refused}},
       then(then(sent, checked), {"posix-rename " + part + " " + log, "create " + log,
                                  "write " + log + " 0 2", "close " + log, "remove " + part}),
       "", "[]"},
      {"full upload: still no log", true, std::nullopt, std::nullopt, {},
       kLogReplaced, "", "[]"},
      {"temporary file refused: nothing moved", true, "old", "old", {{"create", part, refused}},
       {"create " + part, "remove " + part},
       "create remote file: archive/logrelease.json\n   " + refused.text(), "old"},
      {"write of the temporary file fails: nothing moved", true, "old", "old",
       {{"write", part, refused}}, then(sent, {"remove " + part}),
       "upload file: archive/logrelease.json\n   " + refused.text(), "old"},
      {"close of the temporary file fails: nothing moved", true, "old", "old",
       {{"close", part, refused}}, then(sent, {"remove " + part}),
       "upload file: archive/logrelease.json\n   " + refused.text(), "old"},
      {"move and in-place write both refused", true, "old", "old",
       {{"posix-rename", part, refused}, {"create", log, refused}},
       then(then(sent, checked),
            {"posix-rename " + part + " " + log, "create " + log, "remove " + part}),
       "create remote file: archive/logrelease.json\n   " + refused.text(), "old"},
      {"another run replaced the log: both go", true, "old", "new", {},
       then(then(sent, checked), {"remove " + log, "remove " + part}), changed, std::nullopt},
      {"another run wrote a longer log: read one byte beyond the old length", true, "old",
       "older log", {}, then(then(sent, checked), {"remove " + log, "remove " + part}), changed,
       std::nullopt},
      {"another run removed the log", true, "old", std::nullopt, {},
       then(sent, {"open " + log, "remove " + log, "remove " + part}), changed, std::nullopt},
      {"full upload: another run moved a log in", true, std::nullopt, "new", {},
       then(sent, {"open " + log, "close " + log, "remove " + log, "remove " + part}), changed,
       std::nullopt},
      {"the check's read is refused: nothing moved", true, "old", "old", {{"read", log, refused}},
       then(then(sent, checked), {"remove " + part}),
       "upload file: archive/logrelease.json\n   " + refused.text(), "old"},
      {"the connection is lost at the check: nothing moved", true, "old", "old",
       {{"open", log, sftp::Error::ConnectionLost()}},
       then(sent, {"open " + log, "remove " + part}),
       "upload file: archive/logrelease.json\n   connection lost", "old"},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    // The log is put there directly, so that it adds no entry to the recorded requests.
    if (test.now) remote.files_[log] = *test.now;
    remote.posix_rename_ = test.posix_rename;
    for (const auto& [op, path, error] : test.fail) remote.Fail(op, path, error);
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    d.logPartPath = kPart;
    // Left unset, remoteLogAtStart stands for a run that expects to find no log, as a full upload
    // does once it has removed the archive tree.
    if (test.start) d.remoteLogAtStart = *test.start;
    UploadReleaseLog(d);
    EXPECT_EQ(test.requests, remote.requests_) << test.name;
    // Whatever the outcome, the temporary file must be gone, or each failed run would leave one
    // more behind under a name of its own.
    EXPECT_EQ(0u, remote.files_.count(part)) << test.name;
    if (test.failure.empty()) {
      EXPECT_EQ(" [file] archive/logrelease.json\n", out.text()) << test.name;
      EXPECT_TRUE(d.errorList.empty()) << test.name;
    } else {
      EXPECT_EQ("", out.text()) << test.name;
      EXPECT_EQ(std::vector<std::string>{test.failure}, d.errorList) << test.name;
    }
    // count() is asked first because operator[] on a map would add an empty log where there is
    // none.
    EXPECT_EQ(test.log_after, remote.files_.count(log) ? std::optional(remote.files_[log])
                                                       : std::nullopt)
        << test.name;
  }
}

// The 45 characters are the 24 of "archive/logrelease.json.", 16 hexadecimal digits and the 5 of
// ".part".
TEST(UniqueReleaseLogPartPathTest, EachRunWritesItsOwnTemporaryLog) {
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = UniqueReleaseLogPartPath();
    // A wrong length stops the test here, since substr(40) below throws on a name shorter than
    // that.
    ASSERT_EQ(45u, name.size()) << name;
    EXPECT_EQ(0u, name.rfind("archive/logrelease.json.", 0)) << name;
    EXPECT_EQ(std::string::npos, name.substr(24, 16).find_first_not_of("0123456789abcdef"))
        << name;
    EXPECT_EQ(".part", name.substr(40)) << name;
    names.insert(name);
  }
  // The set keeps equal names once, so a single repeat among the thousand would make it smaller.
  EXPECT_EQ(1000u, names.size());
}

// A refused mkdir does not say why it was refused, so a stat follows: a directory there counts as
// success, a file or nothing as a failure. The failure carries the mkdir's own error, as the last
// row shows, where the stat fails with a different text.
TEST_F(UploadTest, RefusedDirectoryIsAFailureUnlessOneIsThere) {
  const std::string refused = "sftp: \"Failure\" (SSH_FX_FAILURE)";
  const struct {
    const char* name;
    std::string there;  // "dir", "file" or "" for nothing
    bool stat_fails;
    Requests requests;
    std::string failure;
  } cases[] = {
      {"made", "", false, {"mkdir www/d"}, ""},
      {"already a directory", "dir", false, {"mkdir www/d", "stat www/d"}, ""},
      {"a file in its place",
       "file",
       false,
       {"mkdir www/d", "stat www/d"},
       "make directory: d\n   " + refused},
      {"refused and nothing there",
       "",
       true,
       {"mkdir www/d", "stat www/d"},
       "make directory: d\n   permission denied"},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (test.there == "dir") remote.dirs_.insert("www/d");
    if (test.there == "file") remote.files_["www/d"] = "x";
    if (test.stat_fails) {
      remote.Fail("mkdir", "www/d", "permission denied");
      remote.Fail("stat", "www/d", "file does not exist");
    }
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    MakeDirectory(d, "d");
    EXPECT_EQ(test.requests, remote.requests_) << test.name;
    // The directory line is expected in every case, refused ones included, unlike the line of a
    // file, which waits for success.
    EXPECT_EQ(" [dir/] www/d\n", out.text()) << test.name;
    std::vector<std::string> failures;
    if (!test.failure.empty()) failures.push_back(test.failure);
    EXPECT_EQ(failures, d.errorList) << test.name;
  }
}

// Only a refusal can mean that the directory is already there; a broken session is not asked
// again, even where a directory stands.
TEST_F(UploadTest, ALostConnectionAtMkdirIsAFailureWithoutAStat) {
  // With the directory in place a stat would find it and hide the failure, so an unwanted stat
  // would show both in the requests and in the failure list.
  remote_.dirs_.insert("www/d");
  remote_.Fail("mkdir", "www/d", sftp::Error::ConnectionLost());
  MakeDirectory(D(), "d");
  EXPECT_EQ((Requests{"mkdir www/d"}), remote_.requests_);
  EXPECT_EQ(" [dir/] www/d\n", out_.text());
  EXPECT_EQ((std::vector<std::string>{"make directory: d\n   connection lost"}),
            deployment_.errorList);
}

// A directory that could not be made holds the log back just as a failed file does. Were the log
// sent, the next run would find "new" listed on both sides and not try it again.
TEST_F(UploadTest, RefusedDirectoryWithholdsTheLog) {
  remote_.Fail("mkdir", "www/new", "permission denied");
  uploadSync(D(), Log({{"new", ""}}), Log({}));
  EXPECT_EQ((Requests{"mkdir www/new", "stat www/new"}), remote_.requests_);
  EXPECT_EQ(" [dir/] www/new\n", out_.text());
  EXPECT_EQ((std::vector<std::string>{
                "make directory: new\n   permission denied",
                "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; "
                "the next run retries them"}),
            deployment_.errorList);
}

// Each row gives a local and a remote log and the requests that bring the server from one to the
// other. An empty digest marks a directory; the other digests are compared as text, so short
// made-up ones serve and "abc" differs from "ABC". Where a path is listed twice, its later digest
// counts.
TEST_F(UploadTest, SyncDecisions) {
  Local("a.css", "a");
  Local("b.js", "b");
  Local("img/c.png", "c");
  const struct {
    const char* name;
    std::vector<LogRelease> local, remote;
    Requests requests;  // without the log's own upload, which always follows
  } cases[] = {
      {"same entries reordered",
       Log({{"img", ""}, {"a.css", "1"}, {"b.js", "2"}}),
       Log({{"b.js", "2"}, {"a.css", "1"}, {"img", ""}}),
       {}},
      {"digest differs only in case",
       Log({{"a.css", "abc"}}),
       Log({{"a.css", "ABC"}}),
       {"create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
      {"directory listed twice: the second refusal finds it made",
       Log({{"img", ""}, {"img", ""}}),
       Log({}),
       {"mkdir www/img", "mkdir www/img", "stat www/img"}},
      {"file listed twice: the later digest counts, sent once",
       Log({{"a.css", "new"}, {"a.css", "old"}}),
       Log({{"a.css", "old"}}),
       {}},
      {"file listed twice, sent once",
       Log({{"a.css", "1"}, {"a.css", "2"}}),
       Log({}),
       {"create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
      {"file locally, directory remotely",
       Log({{"a.css", "1"}}),
       Log({{"a.css", ""}}),
       {"create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
      {"directory locally, file remotely",
       Log({{"img", ""}}),
       Log({{"img", "1"}}),
       {"mkdir www/img"}},
      {"empty remote log",
       Log({{"img", ""}, {"img/c.png", "3"}, {"a.css", "1"}}),
       Log({}),
       {"mkdir www/img", "create www/img/c.png", "write www/img/c.png 0 1", "close www/img/c.png",
        "create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
      {"remote-only entries are left alone", Log({}), Log({{"old.js", "9"}, {"olddir", ""}}), {}},
      {"a path both directory and file remotely",
       Log({{"a.css", "1"}}),
       Log({{"a.css", ""}, {"a.css", "1"}}),
       {}},
      // Logs in the same order are compared in sequence; the result must not depend on it.
      {"same order, one digest changed",
       Log({{"img", ""}, {"img/c.png", "3"}, {"a.css", "1"}, {"b.js", "2"}}),
       Log({{"img", ""}, {"img/c.png", "3"}, {"a.css", "0"}, {"b.js", "2"}}),
       {"create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
      {"same order, a file new in the middle",
       Log({{"a.css", "1"}, {"img/c.png", "3"}, {"b.js", "2"}}),
       Log({{"a.css", "1"}, {"b.js", "2"}}),
       {"create www/img/c.png", "write www/img/c.png 0 1", "close www/img/c.png"}},
      {"same order, but the remote log repeats a file: its later digest counts",
       Log({{"a.css", "1"}, {"b.js", "2"}}),
       Log({{"a.css", "1"}, {"a.css", "9"}, {"b.js", "2"}}),
       {"create www/a.css", "write www/a.css 0 1", "close www/a.css"}},
  };
  // The remote log is passed in as entries and not placed on the fake remote, so the check before
  // the move finds no file, as kLogReplaced expects.
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    d.logPartPath = kPart;
    uploadSync(d, test.local, test.remote);
    Requests expected = test.requests;
    expected.insert(expected.end(), kLogReplaced.begin(), kLogReplaced.end());
    EXPECT_EQ(expected, remote.requests_) << test.name;
    EXPECT_TRUE(d.errorList.empty()) << test.name;
  }
}

TEST_F(UploadTest, SyncPrintsDirectoriesWithPrefixAndFilesWithLogPath) {
  Local("css/site.css", "body{}");
  uploadSync(D(), Log({{"css", ""}, {"css/site.css", "d1"}}), Log({}));
  EXPECT_EQ(" [dir/] www/css\n [file] css/site.css\n [file] archive/logrelease.json\n",
            out_.text());
}

// One failure does not stop the run: "ok.css" is sent after "bad.css" was refused. The directory
// that already exists is refused as well, but the stat finds it, so the log's message counts two
// failed uploads and not three.
TEST_F(UploadTest, FailedUploadKeepsTheLogFromBeingSent) {
  Local("ok.css", "ok");
  remote_.Fail("create", "www/bad.css", "permission denied");
  remote_.dirs_.insert("www/exists");
  Local("bad.css", "bad");
  uploadSync(D(), Log({{"exists", ""}, {"bad.css", "1"}, {"ok.css", "2"}, {"missing.css", "3"}}),
             Log({}));
  EXPECT_EQ(" [dir/] www/exists\n [file] ok.css\n", out_.text());
  ASSERT_EQ(3u, deployment_.errorList.size());
  EXPECT_EQ("create remote file: bad.css\n   permission denied", deployment_.errorList[0]);
  // Only the beginning is compared, because the rest holds the path of the scratch directory.
  EXPECT_EQ(0u, deployment_.errorList[1].rfind("open local file: missing.css\n   open ", 0));
  EXPECT_EQ(
      "upload file: archive/logrelease.json\n   not sent because 2 upload(s) failed; the "
      "next run retries them",
      deployment_.errorList[2]);
  EXPECT_EQ(0u, remote_.files_.count("www/archive/logrelease.json"));
}

TEST_F(UploadTest, FullUploadOrder) {
  Local("index.html", "<p>release</p>");
  Local("asset/x.js", "x");
  uploadAll(D(), Log({{"archive", ""}, {"index.html", "i"}, {"asset", ""}, {"asset/x.js", "x"}}));
  // The requests are compared in two parts: everything up to the replacement of the log, and that
  // replacement, which is the last kLogReplaced.size() requests.
  EXPECT_EQ((Requests{"rmtree www/archive", "rmtree www/asset", "create www/index.html",
                      "write www/index.html 0 60", "close www/index.html", "mkdir www/archive",
                      "mkdir www/asset", "create www/index.html", "write www/index.html 0 14",
                      "close www/index.html", "create www/asset/x.js", "write www/asset/x.js 0 1",
                      "close www/asset/x.js"}),
            Requests(remote_.requests_.begin(), remote_.requests_.end() - kLogReplaced.size()));
  EXPECT_EQ(kLogReplaced,
            Requests(remote_.requests_.end() - kLogReplaced.size(), remote_.requests_.end()));
  EXPECT_EQ(
      " [dir/] www/archive\n [dir/] www/asset\n [file] index.html\n [file] asset/x.js\n"
      " [file] archive/logrelease.json\n",
      out_.text());
  EXPECT_EQ("<p>release</p>", remote_.files_["www/index.html"]);
}

TEST_F(UploadTest, FullUploadLeavesTheMaintenancePageWithoutAnIndexInTheRelease) {
  // On a server that has no archive tree yet the removal is refused because nothing is there, and
  // that must not count as a failure.
  remote_.Fail("rmtree", "www/archive", "file does not exist");
  uploadAll(D(), Log({{"archive", ""}}));
  EXPECT_EQ("CURRENTLY UNDER MAINTENANCE<br>The website will be back soon",
            remote_.files_["www/index.html"]);
  // Ties the text to the "0 60" write that FullUploadOrder expects; a change of wording has to
  // change both.
  EXPECT_EQ(60u, kMaintenanceText.size());
  EXPECT_TRUE(deployment_.errorList.empty());
}

// The page is sent after the removals and before anything of the release, so a refusal there ends
// the run with both trees gone and nothing new sent. The log is not mentioned in the failure list
// either: the run stops before it gets that far.
TEST_F(UploadTest, FullUploadStopsWhenTheMaintenancePageIsRefused) {
  remote_.Fail("create", "www/index.html", "permission denied");
  uploadAll(D(), Log({{"archive", ""}, {"a.css", "1"}}));
  EXPECT_EQ((Requests{"rmtree www/archive", "rmtree www/asset", "create www/index.html"}),
            remote_.requests_);
  EXPECT_EQ("", out_.text());
  EXPECT_EQ(
      std::vector<std::string>{
          "create remote file: index.html [temporary maintenance file]\n   permission denied"},
      deployment_.errorList);
}

}  // namespace
}  // namespace deploy
