// The run against an in-memory remote host, for each state the remote release log can be in:
// how the run ends, what the console shows and which requests go out, in order.
#include "deploy/run_deployment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msg/console.h"
#include "msg/screens.h"
#include "sftp/protocol.h"
#include "testing/fake_remote_files.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"
#include "testing/string_source.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;

using Kind = RunEnd::Kind;

const char kLocalLog[] = R"([{"path":"a","md5f":""}])";
const char kRemoteLog[] = "www/archive/logrelease.json";
// The temporary name of kLocalLog: its MD5 is f438b2db22330102ee3840359ffa78d1.
const char kPart[] = "archive/logrelease.json.f438b2db22330102.part";
const std::string kNext = "www/archive/logrelease.json.next";
// What the upload of the local release shows, the same for both kinds of upload.
const char kUploaded[] = " [dir/] www/a\n [file] archive/logrelease.json\n";

// The screens a run shows, built from the screen functions that each step calls.
struct Screens {
  msg::StringConsole out;
  Screens& Connecting() { return msg::PrintConnecting(out, releaselog::kReleaseLogName), *this; }
  Screens& Required() {
    return msg::PrintUploadAllRequired(out, releaselog::kReleaseLogName), *this;
  }
  Screens& Damaged(const std::string& why) {
    return msg::PrintRemoteLogDamaged(out, releaselog::kReleaseLogName, why), *this;
  }
  Screens& Text(const std::string& text) { return out.Write(text), *this; }
  Screens& UploadAll() { return msg::PrintUploadAll(out), *this; }
  Screens& Synchronize() { return msg::PrintSynchronize(out), *this; }
  Screens& Goodbye() { return msg::PrintGoodbye(out), *this; }
  Screens& Done() { return msg::PrintDone(out), *this; }
  Screens& Failures(const std::vector<std::string>& texts) {
    return msg::PrintErrorList(out, texts), *this;
  }
};

// What one run left, beside the requests the remote recorded.
struct Outcome {
  RunEnd end;
  std::string screen;
  std::vector<std::string> failures;
};

// Runs the release whose log is kLocalLog, with the remote directory `remoteDir` ("" or ending in
// "/") on `remote`, answering with `input`.
Outcome runRelease(FakeRemoteFiles& remote, const std::string& remoteDir,
                   const std::string& input) {
  testing_support::ScratchDir scratch;
  const fs::path root = scratch.path() / "rel";
  fs::create_directories(root / "archive");
  fs::create_directories(root / "a");
  std::ofstream(root / "archive" / "logrelease.json", std::ios::binary) << kLocalLog;
  msg::StringConsole out;
  Deployment d{remote, out, testing_support::Utf8Path(root), remoteDir, {}};
  lib::StringSource source(input);
  lib::BufferedInput in(&source);
  releaselog::ReleaseLog localLog;
  std::string err;
  EXPECT_TRUE(localLog.Read(kLocalLog, &err)) << err;
  const RunEnd end = RunDeployment(d, in, "rel", localLog);
  return Outcome{end, out.text(), d.errorList};
}

TEST(RunDeploymentTest, EachStateOfTheRemoteLog) {
  const struct {
    const char* name;
    std::optional<std::string> remoteLog;  // none: the server has no log
    std::optional<sftp::Error> openFails, readFails;
    std::string input;
    Kind kind;
    Stop stop;
    std::string screens;
    std::vector<std::string> requests;
  } tests[] = {
      {"identical",
       kLocalLog,
       std::nullopt,
       std::nullopt,
       "",
       Kind::kStop,
       Stop{msg::PrintUpToDate("rel"), std::nullopt},
       Screens().Connecting().out.text(),
       {"open www/archive/logrelease.json", "read www/archive/logrelease.json"}},
      {"damaged, answered with quit",
       "{",
       std::nullopt,
       std::nullopt,
       "q\n",
       Kind::kQuit,
       Stop{},
       Screens()
           .Connecting()
           .Damaged(
               "syntax error at line 1, column 2: unexpected end of the file; expected a key in "
               "double quotes")
           .Goodbye()
           .out.text(),
       {"open www/archive/logrelease.json", "read www/archive/logrelease.json"}},
      {"partly read",
       R"([{"path":"a")",
       std::nullopt,
       sftp::Error::ConnectionLost(),
       "",
       Kind::kStop,
       Stop{msg::ErrorJsonSys("Unmarshal(remote)", releaselog::kReleaseLogName),
            "syntax error at line 1, column 13: unexpected end of the file; expected ',' or '}'; "
            "reading it failed: connection lost"},
       Screens().Connecting().out.text(),
       {"open www/archive/logrelease.json", "read www/archive/logrelease.json"}},
      {"open broken off",
       kLocalLog,
       sftp::Error::ConnectionLost(),
       std::nullopt,
       "",
       Kind::kStop,
       Stop{msg::ErrorRemoteLogUnknown(releaselog::kReleaseLogName),
            sftp::Error::ConnectionLost().text()},
       Screens().Connecting().out.text(),
       {"open www/archive/logrelease.json"}},
      {"missing",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "y\n",
       Kind::kDone,
       Stop{},
       Screens().Connecting().Required().UploadAll().Text(kUploaded).Done().out.text(),
       {"open www/archive/logrelease.json", "stat www", "rmtree www/archive", "rmtree www/asset",
        "create www/index.html", "write www/index.html 0 60", "close www/index.html", "mkdir www/a",
        "remove www/index.html", "overwrite www/" + std::string(kPart),
        "write www/" + std::string(kPart) + " 0 24", "close www/" + std::string(kPart),
        "rename www/" + std::string(kPart) + " " + kNext, "open www/archive/logrelease.json",
        "posix-rename " + kNext + " www/archive/logrelease.json"}},
      {"different",
       "[]",
       std::nullopt,
       std::nullopt,
       "",
       Kind::kDone,
       Stop{},
       Screens().Connecting().Synchronize().Text(kUploaded).Done().out.text(),
       {"open www/archive/logrelease.json", "read www/archive/logrelease.json", "mkdir www/a",
        "overwrite www/" + std::string(kPart), "write www/" + std::string(kPart) + " 0 24",
        "close www/" + std::string(kPart), "rename www/" + std::string(kPart) + " " + kNext,
        // The last check before the move: the remote log is still the one read at the start.
        "open www/archive/logrelease.json", "read www/archive/logrelease.json",
        "close www/archive/logrelease.json",
        "posix-rename " + kNext + " www/archive/logrelease.json",
        "close www/archive/logrelease.json"}},
  };
  for (const auto& test : tests) {
    SCOPED_TRACE(test.name);
    FakeRemoteFiles remote;
    remote.dirs_ = {"www"};
    if (test.remoteLog) remote.files_[kRemoteLog] = *test.remoteLog;
    if (test.openFails) remote.Fail("open", kRemoteLog, *test.openFails);
    if (test.readFails) remote.Fail("read", kRemoteLog, *test.readFails);

    const Outcome o = runRelease(remote, "www/", test.input);

    EXPECT_EQ(test.kind, o.end.kind);
    EXPECT_EQ(test.stop.message, o.end.stop.message);
    EXPECT_EQ(test.stop.error, o.end.stop.error);
    EXPECT_EQ(test.screens, o.screen);
    EXPECT_EQ(test.requests, remote.requests_);
  }
}

// A remote directory that is missing is named before the question about a full upload: a log
// refused as "no such file" is how it shows, and one STAT of the directory decides. Only a
// directory removed between that look and the maintenance page is found there, by the same
// STAT. A run that finds its log spends no STAT.
TEST(RunDeploymentTest, MissingRemoteDirectoryIsNamedBeforeTheQuestion) {
  const sftp::Error noSuchFile = sftp::Error::Refused(sftp::kFxNoSuchFile, "file does not exist");
  const sftp::Error denied = sftp::Error::Refused(sftp::kFxPermissionDenied, "permission denied");
  const std::string pageFailed = "create remote file: index.html [temporary maintenance file]\n   ";
  const std::vector<std::string> upToThePage = {"open www/archive/logrelease.json", "stat www",
                                                "rmtree www/archive", "rmtree www/asset",
                                                "create www/index.html"};
  const auto with = [](std::vector<std::string> requests, const std::string& more) {
    requests.push_back(more);
    return requests;
  };
  // The last look of a run that removed the old trees and withholds its log.
  const std::string lastLook = "open www/archive/logrelease.json";
  const struct {
    const char* name;
    std::string remoteDir;  // as the configuration sets it: "" or ending in "/"
    std::set<std::string> dirs;
    std::map<std::string, std::string> files;
    sftp::Error logFails;     // the first open of the remote log
    sftp::Error createFails;  // the maintenance page's creation
    std::optional<sftp::Error> statFails;
    std::optional<Stop> stop;  // none: the run asks and ends with the failure list
    std::vector<std::string> failures;
    std::vector<std::string> requests;
  } tests[] = {
      {"the remote directory is missing",
       "www/",
       {},
       {},
       noSuchFile,
       noSuchFile,
       std::nullopt,
       Stop{msg::ErrorRemoteDirNotFound("www", "sftpConfig.json"), "www: file does not exist"},
       {},
       {"open www/archive/logrelease.json", "stat www"}},
      {"the last level of a deeper one is missing",
       "srv/site/",
       {"srv"},
       {},
       noSuchFile,
       noSuchFile,
       std::nullopt,
       Stop{msg::ErrorRemoteDirNotFound("srv/site", "sftpConfig.json"),
            "srv/site: file does not exist"},
       {},
       {"open srv/site/archive/logrelease.json", "stat srv/site"}},
      {"a file stands where the directory should",
       "www/",
       {},
       {{"www", "not a directory"}},
       noSuchFile,
       noSuchFile,
       std::nullopt,
       Stop{msg::ErrorRemoteDirNotFound("www", "sftpConfig.json"), "www: not a directory"},
       {},
       {"open www/archive/logrelease.json", "stat www"}},
      {"the directory is there and the page is refused as missing",
       "www/",
       {"www"},
       {},
       noSuchFile,
       noSuchFile,
       std::nullopt,
       std::nullopt,
       {pageFailed + "file does not exist"},
       with(with(upToThePage, "stat www"), lastLook)},
      {"the directory cannot be looked at",
       "www/",
       {},
       {},
       noSuchFile,
       noSuchFile,
       denied,
       std::nullopt,
       {pageFailed + "file does not exist"},
       with(with(upToThePage, "stat www"), lastLook)},
      {"a log refused for another reason spends no STAT",
       "www/",
       {},
       {},
       denied,
       denied,
       std::nullopt,
       std::nullopt,
       {pageFailed + "permission denied"},
       {"open www/archive/logrelease.json", "rmtree www/archive", "rmtree www/asset",
        "create www/index.html", lastLook}},
      {"the login directory, which the configuration leaves unnamed, is not looked at",
       "",
       {},
       {},
       noSuchFile,
       noSuchFile,
       std::nullopt,
       std::nullopt,
       {pageFailed + "file does not exist"},
       {"open archive/logrelease.json", "rmtree archive", "rmtree asset", "create index.html",
        "open archive/logrelease.json"}},
  };
  for (const auto& test : tests) {
    SCOPED_TRACE(test.name);
    FakeRemoteFiles remote;
    remote.dirs_ = test.dirs;
    remote.files_ = test.files;
    remote.Fail("open", test.remoteDir + "archive/logrelease.json", test.logFails);
    remote.Fail("create", test.remoteDir + "index.html", test.createFails);
    if (test.statFails) remote.Fail("stat", "www", *test.statFails);

    const Outcome o = runRelease(remote, test.remoteDir, "y\n");

    Screens shown;
    shown.Connecting();
    if (test.stop) {
      EXPECT_EQ(Kind::kStop, o.end.kind);
      EXPECT_EQ(test.stop->message, o.end.stop.message);
      EXPECT_EQ(test.stop->error, o.end.stop.error);
    } else {
      EXPECT_EQ(Kind::kDone, o.end.kind);
      shown.Required().UploadAll().Failures(test.failures).Done();
    }
    EXPECT_EQ(shown.out.text(), o.screen);
    EXPECT_EQ(test.failures, o.failures);
    EXPECT_EQ(test.requests, remote.requests_);
    // Nothing was made on the host.
    EXPECT_EQ(test.dirs, remote.dirs_);
    EXPECT_EQ(test.files, remote.files_);
  }
}

}  // namespace
}  // namespace deploy
