// The run without an operator ("BatchMode"), and the preview ("Preview"), against an in-memory
// remote host: what each asks, shows and sends, and the status each end gives a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deploy/run_deployment.h"
#include "msg/console.h"
#include "msg/preview_screens.h"
#include "msg/screens.h"
#include "testing/fake_remote_files.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"
#include "testing/string_source.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;

using Kind = RunEnd::Kind;

// The release: a directory and two files.
const char kLocalLog[] = R"([{"path":"a","md5f":""},)"
                         R"({"path":"index.html","md5f":"4da1a46ec20cf93ee5c846a51e04f0ed"},)"
                         R"({"path":"a/x.css","md5f":"9dd4e461268c8034f5c8564e155c67a6"}])";
// The release before: index.html differs, a/x.css is new, and old.html and the directory old
// were dropped since.
const char kOlderLog[] = R"([{"path":"a","md5f":""},{"path":"old","md5f":""},)"
                         R"({"path":"index.html","md5f":"22af645d1859cb5ca6da0c484f1f37ea"},)"
                         R"({"path":"old.html","md5f":"22af645d1859cb5ca6da0c484f1f37ea"}])";
// A test that leaves this key out of files_ stands for a server without a log. The directory part,
// www/archive, is in dirs_ in both run tests, so the log's absence is then the one thing missing.
const char kRemoteLog[] = "www/archive/logrelease.json";

// What one run left behind. The text and the requests are copies, so a test can compare them after
// the console that Run made is gone.
struct Outcome {
  RunEnd end;
  std::string screen;
  std::vector<std::string> requests;
};

// The scratch release holds 3 bytes in index.html and 1 byte in a/x.css, which gives the 4 bytes
// the previews count. The contents must keep the digests that kLocalLog lists, since SendFileStep
// fails a file whose sent bytes have another MD5. Change a file here and its md5f together.
class UnattendedRunTest : public testing::Test {
 protected:
  UnattendedRunTest() {
    // The directory comes first: an ofstream makes no directories, and opening a/x.css without it
    // would fail silently.
    fs::create_directories(root_ / "a");
    std::ofstream(root_ / "index.html", std::ios::binary) << "<p>";
    std::ofstream(root_ / "a" / "x.css", std::ios::binary) << "x";
  }

  // Runs the release against `remote` in `mode`, with input that would quit at once: a run that
  // reads it is not unattended.
  Outcome Run(FakeRemoteFiles& remote, const RunMode& mode, bool deleteRemoved = false) {
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    d.deleteRemoved = deleteRemoved;
    // A run that asked anything would take "q" as its answer and end differently from what the
    // tables expect.
    lib::StringSource source("q\n");
    lib::BufferedInput input(&source);
    releaselog::ReleaseLog localLog;
    std::string err;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
    // function must return an Outcome.
    EXPECT_TRUE(localLog.Read(kLocalLog, &err)) << err;
    const RunEnd end = RunDeployment(d, input, "rel", localLog, mode);
    return Outcome{end, out.text(), remote.requests_};
  }

  // Must stay declared before root_, whose initialiser calls scratch_.path(): members are
  // initialised in the order of their declaration.
  testing_support::ScratchDir scratch_;
  const fs::path root_ = scratch_.path() / "rel";
};

// The text that each run here shows first. It is taken from the message function itself, so a
// change of wording there does not break these tests. For a run that stops before it uploads, it
// is the whole expected screen.
std::string connecting() {
  msg::StringConsole out;
  msg::PrintConnecting(out, releaselog::kReleaseLogName);
  return out.text();
}

TEST_F(UnattendedRunTest, EachEndGivesItsStatusWithoutReadingAnAnswer) {
  const RunMode batch{.unattended = true};
  const RunMode allowed{.unattended = true, .allowFullUpload = true};
  const sftp::Error denied = sftp::Error::Refused(sftp::kFxPermissionDenied, "permission denied");
  // Kind and status are separate columns because neither follows from the other: "up to date" is a
  // kStop with the status kDone, while a refused file leaves the kind at kDone and turns the
  // status into kChangedNotClean.
  const struct {
    const char* name;
    std::optional<std::string> remoteLog;  // none: the server has none
    RunMode mode;
    std::optional<sftp::Error> refuseIndex;  // the creation of www/index.html
    Kind kind;
    ExitStatus status;
    std::string message;  // of the stop
    bool screenFromUpload;  // the screen of an operator who answered yes (else just connecting)
  } cases[] = {
      {"up to date", kLocalLog, batch, std::nullopt, Kind::kStop, ExitStatus::kDone,
       msg::PrintUpToDate("rel"), false},
      {"synchronised", kOlderLog, batch, std::nullopt, Kind::kDone, ExitStatus::kDone, "", true},
      {"a file refused", kOlderLog, batch, denied, Kind::kDone, ExitStatus::kChangedNotClean, "",
       true},
      {"a full upload not allowed", std::nullopt, batch, std::nullopt, Kind::kStop,
       ExitStatus::kStoppedBeforeChange,
       msg::ErrorFullUploadNotAllowed("logrelease.json", "file not found on remote host",
                                      "sftpConfig.json"),
       false},
      {"a damaged log: no full upload either", "{", batch, std::nullopt, Kind::kStop,
       ExitStatus::kStoppedBeforeChange,
       msg::ErrorFullUploadNotAllowed("logrelease.json", "on remote host is damaged",
                                      "sftpConfig.json"),
       false},
      {"a full upload allowed", std::nullopt, allowed, std::nullopt, Kind::kDone,
       ExitStatus::kDone, "", true},
      {"a full upload allowed, with a file refused", std::nullopt, allowed, denied, Kind::kDone,
       ExitStatus::kChangedNotClean, "", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeRemoteFiles remote;
    // Each case needs its own host, prepared anew, because a run that uploads changes it.
    remote.dirs_ = {"www", "www/a", "www/archive"};
    if (test.remoteLog) remote.files_[kRemoteLog] = *test.remoteLog;
    // Only the creation of index.html is refused, so the run goes on with the other file and still
    // reaches its end.
    if (test.refuseIndex) remote.Fail("create", "www/index.html", *test.refuseIndex);
    const Outcome o = Run(remote, test.mode);
    EXPECT_EQ(test.kind, o.end.kind);
    EXPECT_EQ(test.status, o.end.status);
    // For a run that ends as kDone the expected message is empty, so this also checks that no stop
    // text was left in the end.
    EXPECT_EQ(test.message, o.end.stop.message);
    if (!test.screenFromUpload) {
      EXPECT_EQ(connecting(), o.screen);
      // Nothing was changed: the log was read, the directory looked at.
      for (const std::string& request : o.requests) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The space
        // after the operation keeps a longer operation name from passing.
        EXPECT_TRUE(request.rfind("open ", 0) == 0 || request.rfind("read ", 0) == 0 ||
                    request.rfind("stat ", 0) == 0)
            << request;
      }
      // The comparison below makes sense only for a run that got as far as the upload; the stopped
      // ones were fully checked above.
      continue;
    }
    // The same run attended, answered yes, shows the same screen.
    FakeRemoteFiles attended_remote;
    // The second host must start exactly like the first, with the same directories, log and
    // refusal, or the two request lists could not be equal.
    attended_remote.dirs_ = {"www", "www/a", "www/archive"};
    if (test.remoteLog) attended_remote.files_[kRemoteLog] = *test.remoteLog;
    if (test.refuseIndex) attended_remote.Fail("create", "www/index.html", *test.refuseIndex);
    msg::StringConsole out;
    Deployment d{attended_remote, out, testing_support::Utf8Path(root_), "www/", {}};
    lib::StringSource yes("y\n");
    lib::BufferedInput input(&yes);
    releaselog::ReleaseLog localLog;
    std::string err;
    ASSERT_TRUE(localLog.Read(kLocalLog, &err)) << err;
    // Without a mode argument the default RunMode applies, so the "y" above is read as the
    // operator's answer.
    RunDeployment(d, input, "rel", localLog);
    EXPECT_EQ(out.text(), o.screen);
    // The vectors are compared element by element, so the order of the requests counts as well as
    // their content.
    EXPECT_EQ(attended_remote.requests_, o.requests);
  }
}

// A preview reads the server's log and shows what the run would do, line by line; it sends no
// request that writes, makes, removes, moves or sets anything, and leaves the server as it was.
TEST_F(UnattendedRunTest, PreviewShowsWhatTheRunWouldDoAndChangesNothing) {
  const RunMode preview{.preview = true};
  const struct {
    const char* name;
    std::optional<std::string> remoteLog;
    bool deleteRemoved;
    // The first case previews with an operator present while "q" waits in the input. Its expected
    // end is kDone all the same, so a preview must not ask.
    bool unattended;
    // The lines follow the order of the local log: index.html before a/x.css. The full upload also
    // has deleteRemoved set, yet expects no removal line although www/old.html stands on the
    // server: without an older log there is no list of what was dropped.
    std::string lines;
    msg::PreviewCounts counts;
  } cases[] = {
      {"a synchronisation", kOlderLog, false, false,
       " [repl] index.html\n [new ] a/x.css\n", {.newFiles = 1, .replacedFiles = 1, .bytes = 4}},
      {"a synchronisation that removes what the release dropped", kOlderLog, true, true,
       " [repl] index.html\n [new ] a/x.css\n [del ] old.html\n [del/] www/old\n",
       {.newFiles = 1, .replacedFiles = 1, .bytes = 4, .removedFiles = 1,
        .removedDirectories = 1}},
      {"a full upload", std::nullopt, true, true,
       " [dir/] www/a\n [send] index.html\n [send] a/x.css\n",
       {.directories = 1, .sentFiles = 2, .bytes = 4}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeRemoteFiles remote;
    remote.dirs_ = {"www", "www/a", "www/archive", "www/old"};
    if (test.remoteLog) remote.files_[kRemoteLog] = *test.remoteLog;
    remote.files_["www/old.html"] = "old";
    // Copies taken before the run, to be compared with the state of the host after it.
    const auto files = remote.files_;
    const auto dirs = remote.dirs_;
    RunMode mode = preview;
    mode.unattended = test.unattended;
    const Outcome o = Run(remote, mode, test.deleteRemoved);

    msg::StringConsole want;
    want.Write(connecting());
    // The second argument is true for a full upload, which here means that the server has no log.
    msg::PrintPreviewHeading(want, !test.remoteLog);
    want.Write(test.lines);
    msg::PrintPreviewSummary(want, test.counts);
    EXPECT_EQ(want.text(), o.screen);
    EXPECT_EQ(Kind::kDone, o.end.kind);
    EXPECT_EQ(ExitStatus::kDone, o.end.status);
    for (const std::string& request : o.requests) {
      // The operation is the text before the first space: "stat www/a" gives "stat".
      const std::string op = request.substr(0, request.find(' '));
      EXPECT_TRUE(op == "open" || op == "read" || op == "close" || op == "stat" || op == "lstat")
          << request;
    }
    EXPECT_EQ(files, remote.files_);
    EXPECT_EQ(dirs, remote.dirs_);
  }
}

TEST(PreviewScreensTest, SummaryCountsAndBytes) {
  // A count of 1 takes the singular, 0 and 2 the plural. The bracket splits new from replaced
  // files except when sentFiles is set, and the removal part appears once something is to be
  // removed, then with both of its counts. 1536 bytes are 1.5 * 1024, hence 1.5 KiB.
  const struct {
    msg::PreviewCounts counts;
    std::string line;
  } cases[] = {
      {{}, " Preview: 0 directories to make, 0 files to send (0 new, 0 replaced; 0 B)"},
      {{.directories = 1, .newFiles = 1, .bytes = 1536},
       " Preview: 1 directory to make, 1 file to send (1 new, 0 replaced; 1.5 KiB)"},
      {{.sentFiles = 3, .bytes = 3},
       " Preview: 0 directories to make, 3 files to send (3 B)"},
      {{.replacedFiles = 2, .removedFiles = 1},
       " Preview: 0 directories to make, 2 files to send (0 new, 2 replaced; 0 B), 1 file and 0 "
       "directories to remove"},
  };
  for (const auto& test : cases) {
    msg::StringConsole out;
    msg::PrintPreviewSummary(out, test.counts);
    msg::StringConsole end;
    // The closing prompt is fetched from its own function, so its wording is not fixed here.
    msg::PrintEnter2Exit(end);
    EXPECT_EQ("\n" + test.line + "\n Nothing was changed on the server.\n" + end.text() + "\n",
              out.text());
  }
}

}  // namespace
}  // namespace deploy
