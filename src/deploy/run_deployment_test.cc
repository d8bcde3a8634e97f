// The run against an in-memory remote host, for each state the remote release log can be in:
// how the run ends, what the console shows and which requests go out, in order.
#include "deploy/run_deployment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "msg/console.h"
#include "msg/screens.h"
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
};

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
       {"open www/archive/logrelease.json", "rmtree www/archive", "rmtree www/asset",
        "create www/index.html", "write www/index.html 0 60", "close www/index.html", "mkdir www/a",
        "remove www/index.html", "overwrite www/" + std::string(kPart),
        "write www/" + std::string(kPart) + " 0 24", "close www/" + std::string(kPart),
        "open www/archive/logrelease.json",
        "posix-rename www/" + std::string(kPart) + " www/archive/logrelease.json"}},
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
        "close www/" + std::string(kPart),
        // The last check before the move: the remote log is still the one read at the start.
        "open www/archive/logrelease.json", "read www/archive/logrelease.json",
        "close www/archive/logrelease.json",
        "posix-rename www/" + std::string(kPart) + " www/archive/logrelease.json",
        "close www/archive/logrelease.json"}},
  };
  for (const auto& test : tests) {
    SCOPED_TRACE(test.name);
    testing_support::ScratchDir scratch;
    const fs::path root = scratch.path() / "rel";
    fs::create_directories(root / "archive");
    fs::create_directories(root / "a");
    std::ofstream(root / "archive" / "logrelease.json", std::ios::binary) << kLocalLog;
    FakeRemoteFiles remote;
    if (test.remoteLog) remote.files_[kRemoteLog] = *test.remoteLog;
    if (test.openFails) remote.Fail("open", kRemoteLog, *test.openFails);
    if (test.readFails) remote.Fail("read", kRemoteLog, *test.readFails);
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root), "www/", {}};
    lib::StringSource source(test.input);
    lib::BufferedInput input(&source);
    releaselog::ReleaseLog localLog;
    std::string err;
    ASSERT_TRUE(localLog.Read(kLocalLog, &err)) << err;

    const RunEnd end = RunDeployment(d, input, "rel", localLog);

    EXPECT_EQ(test.kind, end.kind);
    EXPECT_EQ(test.stop.message, end.stop.message);
    EXPECT_EQ(test.stop.error, end.stop.error);
    EXPECT_EQ(test.screens, out.text());
    EXPECT_EQ(test.requests, remote.requests_);
  }
}

}  // namespace
}  // namespace deploy
