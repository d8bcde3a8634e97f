// The run over the in-memory remote files and over the real stack (SftpRemoteFiles, the SFTP
// client and the in-memory SFTP server) for the same scenarios: both must end alike, show the same
// screen, list the same failures and leave the same files, also when the connection breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "deploy/run_deployment.h"
#include "deploy/sftp_remote_files.h"
#include "msg/console.h"
#include "msg/screens.h"
#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_remote_files.h"
#include "testing/fake_sftp_server.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"
#include "testing/string_source.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;

using Kind = RunEnd::Kind;

const std::string kBig(40000, 'b');  // two writes
// The release's log: two directories and three files with their digests.
const char kLocalLog[] = R"([{"path":"archive","md5f":""},{"path":"a","md5f":""},)"
                         R"({"path":"index.html","md5f":"f9c62d8cae20a6c8c06a3ac1f9389808"},)"
                         R"({"path":"a/big.bin","md5f":"4c83434389b2f9824904ba55fcce8473"},)"
                         R"({"path":"a/x.css","md5f":"9dd4e461268c8034f5c8564e155c67a6"}])";
// The last release's log, which differs in a/x.css alone.
const char kOlderLog[] = R"([{"path":"archive","md5f":""},{"path":"a","md5f":""},)"
                         R"({"path":"index.html","md5f":"f9c62d8cae20a6c8c06a3ac1f9389808"},)"
                         R"({"path":"a/big.bin","md5f":"4c83434389b2f9824904ba55fcce8473"},)"
                         R"({"path":"a/x.css","md5f":"0c7defbda0ce745200ab458886abc29b"}])";
const char kLogPath[] = "www/archive/logrelease.json";
// The temporary name of kLocalLog: its MD5 is 89d9a80abf63150801fc6df60902b73c.
const char kPartPath[] = "www/archive/logrelease.json.89d9a80abf631508.part";
const std::string kLost = "\n   connection lost";

// The failure of the log, which is kept back after `n` failures.
std::string notSent(int n) {
  return "upload file: archive/logrelease.json\n   not sent because " + std::to_string(n) +
         " upload(s) failed; the next run retries them";
}

// Where the connection breaks: at the request of this line in the in-memory remote's record and
// on the wire (the last such request when a run without the break makes more than one).
struct BreakAt {
  std::string fake;
  std::string wire;
};

struct Scenario {
  const char* name;
  // The remote log, which the remote holds with the directories it lists; none: the remote
  // directory is empty.
  std::optional<std::string> remoteLog = std::nullopt;
  bool noRemoteDir = false;  // the remote directory itself is missing
  std::string refused = "";  // a remote file that the server refuses to create
  std::optional<BreakAt> breakAt = std::nullopt;
  Kind kind = Kind::kDone;
  Stop stop = {};
  std::string shown = "";  // the screen up to the failure list
  std::vector<std::string> failures = {};
  std::vector<std::string> wire = {};  // every request on the wire, checked when given
};

// What a run left.
struct Outcome {
  RunEnd end;
  std::string screen;
  std::vector<std::string> failures;
  std::map<std::string, std::string> tree;  // as FakeServer::Tree() shows it
  std::vector<std::string> requests;        // as the remote recorded them
};

// The screens before the upload's lines: the read of the remote log, then the full upload that
// its absence asks for and the operator agrees to, or the synchronisation.
std::string connecting() {
  msg::StringConsole out;
  msg::PrintConnecting(out, releaselog::kReleaseLogName);
  return out.text();
}
std::string fullUpload(const std::string& lines) {
  msg::StringConsole out;
  msg::PrintUploadAllRequired(out, releaselog::kReleaseLogName);
  msg::PrintUploadAll(out);
  return connecting() + out.text() + lines;
}
std::string synchronisation(const std::string& lines) {
  msg::StringConsole out;
  msg::PrintSynchronize(out);
  return connecting() + out.text() + lines;
}

// A file's content, or for a large one its digest, so that a difference reads well.
std::string shortForm(const std::string& content) {
  return content.size() > 64 ? "md5 " + crypto::LowerHex(crypto::Md5Of(content)) : content;
}

// The index of the last request of `line`.
size_t lastIndexOf(const std::vector<std::string>& requests, const std::string& line) {
  auto found = std::find(requests.rbegin(), requests.rend(), line);
  if (found == requests.rend()) {
    ADD_FAILURE() << "no request " << line;
    return SIZE_MAX;
  }
  return static_cast<size_t>(requests.rend() - found) - 1;
}

class RunOverBothTest : public testing::Test {
 protected:
  RunOverBothTest() {
    fs::create_directories(root_ / "a");
    std::ofstream(root_ / "index.html", std::ios::binary) << "<p>release</p>";
    std::ofstream(root_ / "a" / "big.bin", std::ios::binary) << kBig;
    std::ofstream(root_ / "a" / "x.css", std::ios::binary) << "x";
  }

  // The run over the in-memory remote files, broken after `breakAfter` requests.
  Outcome OverFakeFiles(const Scenario& s, size_t breakAfter) {
    FakeRemoteFiles remote;
    remote.dirs_ = {"www"};
    if (s.noRemoteDir) {
      // The in-memory files know no parents: the server's answer is set for the page.
      remote.dirs_.clear();
      remote.Fail("create", "www/index.html",
                  sftp::Error::Refused(sftp::kFxNoSuchFile, "file does not exist"));
    }
    if (s.remoteLog) {
      remote.dirs_.insert({"www/archive", "www/a"});
      remote.files_[kLogPath] = *s.remoteLog;
    }
    if (!s.refused.empty()) {
      remote.Fail("create", s.refused,
                  sftp::Error::Refused(sftp::kFxPermissionDenied, "permission denied"));
    }
    remote.break_after_ = breakAfter;
    Outcome o = run(remote);
    for (const std::string& dir : remote.dirs_) o.tree[dir + "/"] = "";
    for (const auto& [path, content] : remote.files_) o.tree[path] = shortForm(content);
    o.requests = remote.requests_;
    return o;
  }

  // The run over the SFTP client and the in-memory server, whose stream ends after `breakAfter`
  // requests, INIT counted.
  Outcome OverSftp(const Scenario& s, size_t breakAfter) {
    sftp::FakeServer server;
    if (!s.noRemoteDir) server.AddDir("www");
    if (s.remoteLog) {
      server.AddDir("www/archive");
      server.AddDir("www/a");
      server.AddFile(kLogPath, *s.remoteLog);
    }
    if (!s.refused.empty()) {
      server.Refuse(sftp::kFxpOpen, s.refused, sftp::kFxPermissionDenied, "denied");
    }
    server.EndStreamAfter(breakAfter);
    sftp::Client client(&server);
    sftp::Error err;
    EXPECT_TRUE(client.Init(&err)) << err.text();
    SftpRemoteFiles remote(&client);
    Outcome o = run(remote);
    for (const auto& [path, content] : server.Tree()) o.tree[path] = shortForm(content);
    o.tree.erase("/");  // the server's root, which the in-memory files do not hold
    o.requests = server.Log();
    return o;
  }

 private:
  Outcome run(RemoteFiles& remote) {
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    lib::StringSource source("y\n");  // yes to a full upload
    lib::BufferedInput input(&source);
    releaselog::ReleaseLog localLog;
    std::string err;
    EXPECT_TRUE(localLog.Read(kLocalLog, &err)) << err;
    const RunEnd end = RunDeployment(d, input, "rel", localLog);
    return Outcome{end, out.text(), d.errorList, {}, {}};
  }

  testing_support::ScratchDir scratch_;
  const fs::path root_ = scratch_.path() / "rel";
};

TEST_F(RunOverBothTest, SameRunOverBothRemotes) {
  const std::string allLines =
      " [dir/] www/archive\n [dir/] www/a\n [file] index.html\n [file] a/big.bin\n"
      " [file] a/x.css\n [file] archive/logrelease.json\n";
  const Scenario scenarios[] = {
      {.name = "a first full upload into an empty remote",
       .shown = fullUpload(allLines),
       .wire =
           {"INIT 3",
            "OPEN www/archive/logrelease.json",
            "STAT www",
            "LSTAT www/archive",
            "LSTAT www/asset",
            "OPEN www/index.html",
            "WRITE h1 0 60",
            "CLOSE h1",
            "MKDIR www/archive",
            "MKDIR www/a",
            "OPEN www/index.html",
            "WRITE h2 0 14",
            "CLOSE h2",
            "OPEN www/a/big.bin",
            "WRITE h3 0 32768",
            "WRITE h3 32768 7232",
            "CLOSE h3",
            "OPEN www/a/x.css",
            "WRITE h4 0 1",
            "CLOSE h4",
            "OPEN www/archive/logrelease.json.89d9a80abf631508.part",
            "WRITE h5 0 241",
            "CLOSE h5",
            "RENAME www/archive/logrelease.json.89d9a80abf631508.part "
            "www/archive/logrelease.json.next",
            "OPEN www/archive/logrelease.json",
            "EXTENDED posix-rename@openssh.com www/archive/logrelease.json.next "
            "www/archive/logrelease.json"}},
      {.name = "no remote directory: the run names it before it asks",
       .noRemoteDir = true,
       .kind = Kind::kStop,
       .stop = {msg::ErrorRemoteDirNotFound("www", "sftpConfig.json"), "www: file does not exist"},
       .shown = connecting(),
       .wire = {"INIT 3", "OPEN www/archive/logrelease.json", "STAT www"}},
      {.name = "a synchronisation",
       .remoteLog = kOlderLog,
       .shown = synchronisation(" [file] a/x.css\n [file] archive/logrelease.json\n")},
      {.name = "up to date",
       .remoteLog = kLocalLog,
       .kind = Kind::kStop,
       .stop = {msg::PrintUpToDate("rel"), std::nullopt},
       .shown = connecting()},
      {.name = "a file refused",
       .refused = "www/a/x.css",
       .shown = fullUpload(
           " [dir/] www/archive\n [dir/] www/a\n [file] index.html\n [file] a/big.bin\n"),
       .failures = {"create remote file: a/x.css\n   permission denied", notSent(1)}},
      {.name = "broken at the read of a remote log that is up to date",
       .remoteLog = kLocalLog,
       .breakAt = BreakAt{"read www/archive/logrelease.json", "READ h1 0 32768"},
       .kind = Kind::kStop,
       .stop = {msg::ErrorJsonSys("Unmarshal(remote)", releaselog::kReleaseLogName),
                "the file is empty; reading it failed: connection lost"},
       .shown = connecting()},
      {.name = "broken at a MKDIR",
       .breakAt = BreakAt{"mkdir www/a", "MKDIR www/a"},
       .shown = fullUpload(" [dir/] www/archive\n [dir/] www/a\n"),
       .failures = {"make directory: a" + kLost, "create remote file: index.html" + kLost,
                    "create remote file: a/big.bin" + kLost, "create remote file: a/x.css" + kLost,
                    notSent(4)}},
      {.name = "broken at an open",
       .breakAt = BreakAt{"create www/a/big.bin", "OPEN www/a/big.bin"},
       .shown = fullUpload(" [dir/] www/archive\n [dir/] www/a\n [file] index.html\n"),
       .failures = {"create remote file: a/big.bin" + kLost, "create remote file: a/x.css" + kLost,
                    notSent(2)}},
      {.name = "broken at a write",
       .breakAt = BreakAt{"write www/a/big.bin 32768 7232", "WRITE h3 32768 7232"},
       .shown = fullUpload(" [dir/] www/archive\n [dir/] www/a\n [file] index.html\n"),
       .failures = {"upload file: a/big.bin" + kLost, "create remote file: a/x.css" + kLost,
                    notSent(2)}},
      {.name = "broken at the log's upload",
       .breakAt = BreakAt{"overwrite " + std::string(kPartPath), "OPEN " + std::string(kPartPath)},
       .shown =
           fullUpload(" [dir/] www/archive\n [dir/] www/a\n [file] index.html\n [file] a/big.bin\n"
                      " [file] a/x.css\n"),
       .failures = {"create remote file: archive/logrelease.json" + kLost}},
      {.name = "broken at the check of the remote log before the move",
       .remoteLog = kOlderLog,
       .breakAt = BreakAt{"read www/archive/logrelease.json", "READ h4 0 32768"},
       .shown = synchronisation(" [file] a/x.css\n"),
       .failures = {"upload file: archive/logrelease.json" + kLost}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    size_t fakeBreak = SIZE_MAX, wireBreak = SIZE_MAX;
    if (s.breakAt) {
      fakeBreak = lastIndexOf(OverFakeFiles(s, SIZE_MAX).requests, s.breakAt->fake);
      wireBreak = lastIndexOf(OverSftp(s, SIZE_MAX).requests, s.breakAt->wire);
    }
    const Outcome fake = OverFakeFiles(s, fakeBreak);
    const Outcome sftp = OverSftp(s, wireBreak);
    msg::StringConsole shown;
    shown.Write(s.shown);
    if (!s.failures.empty()) msg::PrintErrorList(shown, s.failures);
    if (s.kind == Kind::kDone) msg::PrintDone(shown);
    for (const Outcome* o : {&fake, &sftp}) {
      SCOPED_TRACE(o == &fake ? "over FakeRemoteFiles" : "over SFTP");
      EXPECT_EQ(s.kind, o->end.kind);
      EXPECT_EQ(s.stop.message, o->end.stop.message);
      EXPECT_EQ(s.stop.error, o->end.stop.error);
      EXPECT_EQ(shown.text(), o->screen);
      EXPECT_EQ(s.failures, o->failures);
    }
    EXPECT_EQ(fake.tree, sftp.tree);
    if (!s.wire.empty()) {
      EXPECT_EQ(s.wire, sftp.requests);
    }
  }
}

}  // namespace
}  // namespace deploy
