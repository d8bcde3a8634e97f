// The release log's replacement on an in-memory remote host: the temporary log, the check before
// the move and the move itself.
#include "deploy/release_log_upload.h"

#include "deploy/full_upload.h"
#include "deploy/log_move_turn.h"
#include "deploy/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "msg/failure_texts.h"
#include "testing/upload_fixture.h"

namespace deploy {
namespace {

using msg::kServerChangedMeanwhile;

// The log's end of a synchronisation that read "old" as the server's log, with `in_flight`
// requests in flight, on a clock that only its pauses move (*now, which must outlive `d`).
void prepareLogEnd(Deployment& d, size_t in_flight, int64_t* now) {
  d.localLogByte = kLocalLog;
  d.logPartPath = kPart;
  d.remoteLogAtStart = "old";
  d.requestsInFlight = in_flight;
  d.clock = [now] { return *now; };
  d.pause = [now](int64_t ms) { *now += ms; };
}

TEST_F(UploadTest, ReleaseLogIsReplacedInOneStepOverTheLogTheRunBeganFrom) {
  const std::string part = std::string("www/") + kPart;
  const std::string log = "www/archive/logrelease.json";
  const sftp::Error refused =
      sftp::Error::Refused(sftp::kFxOpUnsupported, "sftp: \"no\" (SSH_FX_OP_UNSUPPORTED)");
  const std::string next = "www/archive/logrelease.json.next";
  auto then = [](Requests a, const Requests& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Requests sent = {"overwrite " + part, "write " + part + " 0 2", "close " + part};
  const Requests taken = then(sent, {"rename " + part + " " + next});
  const Requests checked = {"open " + log, "read " + log, "close " + log};
  const std::string changed =
      std::string("upload file: archive/logrelease.json\n   ").append(kServerChangedMeanwhile);
  const struct {
    const char* name;
    bool posix_rename;
    std::optional<std::string> start, now;  // the remote log read at the start, and now
    std::vector<std::tuple<std::string, std::string, sftp::Error>> fail;  // op, path, error
    Requests requests;
    std::string failure;  // empty: the log is in place and its line printed
    std::optional<std::string> log_after;
  } cases[] = {
      {"posix-rename offered",
       true,
       "old",
       "old",
       {},
       then(then(taken, checked), {"posix-rename " + next + " " + log}),
       "",
       "[]"},
      {"posix-rename not offered: old log removed, then renamed",
       false,
       "old",
       "old",
       {},
       then(then(taken, checked), {"remove " + log, "rename " + next + " " + log}),
       "",
       "[]"},
      {"removal of the old log refused: the rename's refusal writes it in place",
       false,
       "old",
       "old",
       {{"remove", log, refused}},
       then(then(taken, checked), {"remove " + log, "rename " + next + " " + log, "remove " + next,
                                  "create " + log, "write " + log + " 0 2", "close " + log}),
       "",
       "[]"},
      {"posix-rename refused: written in place",
       true,
       "old",
       "old",
       {{"posix-rename", next, refused}},
       then(then(taken, checked), {"posix-rename " + next + " " + log, "remove " + next,
                                  "create " + log, "write " + log + " 0 2", "close " + log}),
       "",
       "[]"},
      {"full upload: still no log", true, std::nullopt, std::nullopt, {}, kLogReplaced, "", "[]"},
      {"temporary file refused: nothing moved",
       true,
       "old",
       "old",
       {{"overwrite", part, refused}},
       {"overwrite " + part, "remove " + part},
       "create remote file: archive/logrelease.json\n   " + refused.text(),
       "old"},
      {"write of the temporary file fails: nothing moved",
       true,
       "old",
       "old",
       {{"write", part, refused}},
       then(sent, {"remove " + part}),
       "upload file: archive/logrelease.json\n   " + refused.text(),
       "old"},
      {"close of the temporary file fails: nothing moved",
       true,
       "old",
       "old",
       {{"close", part, refused}},
       then(sent, {"remove " + part}),
       "upload file: archive/logrelease.json\n   " + refused.text(),
       "old"},
      {"move and in-place write both refused",
       true,
       "old",
       "old",
       {{"posix-rename", next, refused}, {"create", log, refused}},
       then(then(taken, checked),
            {"posix-rename " + next + " " + log, "remove " + next, "create " + log}),
       "create remote file: archive/logrelease.json\n   " + refused.text(),
       "old"},
      {"another run replaced the log: both go",
       true,
       "old",
       "new",
       {},
       then(then(taken, checked), {"remove " + log, "remove " + next}),
       changed,
       std::nullopt},
      {"another run wrote a longer log: read one byte beyond the old length",
       true,
       "old",
       "older log",
       {},
       then(then(taken, checked), {"remove " + log, "remove " + next}),
       changed,
       std::nullopt},
      {"another run removed the log",
       true,
       "old",
       std::nullopt,
       {},
       then(taken, {"open " + log, "remove " + log, "remove " + next}),
       changed,
       std::nullopt},
      {"full upload: another run moved a log in",
       true,
       std::nullopt,
       "new",
       {},
       then(taken, {"open " + log, "close " + log, "remove " + log, "remove " + next}),
       changed,
       std::nullopt},
      {"the check's read is refused: nothing moved",
       true,
       "old",
       "old",
       {{"read", log, refused}},
       then(then(taken, checked), {"remove " + next}),
       "upload file: archive/logrelease.json\n   " + refused.text(),
       "old"},
      {"the connection is lost at the check: nothing moved",
       true,
       "old",
       "old",
       {{"open", log, sftp::Error::ConnectionLost()}},
       then(taken, {"open " + log, "remove " + next}),
       "upload file: archive/logrelease.json\n   connection lost",
       "old"},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (test.now) remote.files_[log] = *test.now;
    remote.posix_rename_ = test.posix_rename;
    for (const auto& [op, path, error] : test.fail) remote.Fail(op, path, error);
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    d.localLogByte = kLocalLog;
    d.logPartPath = kPart;
    if (test.start) d.remoteLogAtStart = *test.start;
    UploadReleaseLog(d);
    EXPECT_EQ(test.requests, remote.requests_) << test.name;
    EXPECT_EQ(0u, remote.files_.count(part)) << test.name;
    EXPECT_EQ(0u, remote.files_.count(next)) << test.name;
    if (test.failure.empty()) {
      EXPECT_EQ(" [file] archive/logrelease.json\n", out.text()) << test.name;
      EXPECT_TRUE(d.errorList.empty()) << test.name;
    } else {
      EXPECT_EQ("", out.text()) << test.name;
      EXPECT_EQ(std::vector<std::string>{test.failure}, d.errorList) << test.name;
    }
    EXPECT_EQ(test.log_after,
              remote.files_.count(log) ? std::optional(remote.files_[log]) : std::nullopt)
        << test.name;
  }
}

// Two runs of one release write one temporary log. When the other run moved it in or removed it
// after this one's check, the server changed under this run: no log is written in place, where a
// cut could leave it damaged, and the log goes as for any other change.
TEST_F(UploadTest, AnotherRunOfTheReleaseTookTheTemporaryLog) {
  const std::string next = "www/archive/logrelease.json.next";
  const std::string log = "www/archive/logrelease.json";
  for (bool posix_rename : {true, false}) {
    FakeRemoteFiles remote;
    remote.posix_rename_ = posix_rename;
    remote.files_[log] = "old";
    remote.on_request_ = [&](const std::string& request) {
      if (request.rfind("close " + log, 0) == 0) remote.files_.erase(next);
    };
    msg::StringConsole out;
    Deployment d{remote, out, "", "www/", {}};
    d.localLogByte = kLocalLog;
    d.logPartPath = kPart;
    d.remoteLogAtStart = "old";
    UploadReleaseLog(d);
    EXPECT_EQ((std::map<std::string, std::string>{}), remote.files_) << posix_rename;
    EXPECT_EQ(std::vector<std::string>{std::string("upload file: archive/logrelease.json\n   ")
                                           .append(kServerChangedMeanwhile)},
              d.errorList)
        << posix_rename;
    EXPECT_EQ("", out.text());
    EXPECT_EQ(posix_rename ? "posix-rename " + next + " " + log : "rename " + next + " " + log,
              remote.requests_.at(remote.requests_.size() - 2))
        << posix_rename;
    EXPECT_EQ("remove " + log, remote.requests_.back()) << posix_rename;
  }
}

// Two runs deploying to one server at once take turns between the check and the move: the copy
// about to go in holds the next name, and a run that finds it held waits for that run's move.
TEST_F(UploadTest, RunsTakeTurnsToCheckAndMoveTheirLogs) {
  const std::string part = std::string("www/") + kPart;
  const std::string next = "www/archive/logrelease.json.next";
  const std::string log = "www/archive/logrelease.json";
  const sftp::Error no_moves = sftp::Error::Refused(sftp::kFxFailure, "sftp: \"no moves\"");
  const std::string changed =
      std::string("upload file: archive/logrelease.json\n   ").append(kServerChangedMeanwhile);
  const Requests sent = {"overwrite " + part, "write " + part + " 0 2", "close " + part};
  auto then = [](Requests a, const Requests& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Twenty seconds of looks, one every 200 ms: each tries the name and reads what holds it.
  Requests stale_looks;
  for (int look = 0; look <= 100; ++look) {
    stale_looks = then(stale_looks, {"rename " + part + " " + next, "open " + next,
                                     "read " + next, "close " + next});
  }
  const struct {
    const char* name;
    std::optional<std::string> held;  // what the next name holds when the run comes to it
    bool other_moves_in;              // the holder moves its log in during the first pause
    bool copy_taken;                  // another run of the release takes the copy after its close
    bool no_moves;                    // the server refuses every RENAME
    Requests requests;                // after the copy was sent
    int pauses;
    std::string failure;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"another release's run holds the name and moves its log in: this one waits, then sees "
       "the change",
       "other", true, false, false,
       {"rename " + part + " " + next, "open " + next, "read " + next, "close " + next,
        "rename " + part + " " + next, "open " + log, "read " + log, "close " + log,
        "remove " + log, "remove " + next},
       1, changed, {}},
      {"a cut run of another release left it: the wait ends, and no log is left",
       "other", false, false, false,
       then(stale_looks, {"remove " + next, "remove " + log, "remove " + part}), 100, changed,
       {}},
      {"a run of this release left it: it goes in, and the copy goes", "[]", false, false, false,
       {"rename " + part + " " + next, "open " + next, "read " + next, "close " + next,
        "remove " + part, "open " + log, "read " + log, "close " + log,
        "posix-rename " + next + " " + log},
       0, "", {{log, "[]"}}},
      {"another run of this release took the copy", std::nullopt, false, true, false,
       {"rename " + part + " " + next, "remove " + log}, 0, changed, {}},
      {"a server that refuses every RENAME moves the copy as it stands", std::nullopt, false,
       false, true,
       {"rename " + part + " " + next, "open " + next, "rename " + part + " " + next,
        "open " + next, "open " + log, "read " + log, "close " + log,
        "posix-rename " + part + " " + log},
       0, "", {{log, "[]"}}},
  };
  // With requests in flight some requests go together (and a refused turn costs the check's
  // OPEN once more): the outcome is the same.
  for (const size_t in_flight : {1, 64}) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(test.name) + ", in flight " + std::to_string(in_flight));
      FakeRemoteFiles remote;
      remote.files_[log] = "old";
      if (test.held) remote.files_[next] = *test.held;
      if (test.no_moves) remote.Fail("rename", part, no_moves);
      if (test.copy_taken) {
        remote.on_request_ = [&](const std::string& request) {
          if (request == "close " + part) remote.files_.erase(part);
        };
      }
      msg::StringConsole out;
      Deployment d{remote, out, "", "www/", {}};
      int64_t now = 0;
      prepareLogEnd(d, in_flight, &now);
      int pauses = 0;
      d.pause = [&](int64_t ms) {
        now += ms;
        ++pauses;
        if (test.other_moves_in && pauses == 1) {
          remote.files_[log] = remote.files_[next];
          remote.files_.erase(next);
        }
      };
      UploadReleaseLog(d);
      const Requests after(remote.requests_.begin() + sent.size(), remote.requests_.end());
      EXPECT_EQ(sent, Requests(remote.requests_.begin(), remote.requests_.begin() + sent.size()));
      if (in_flight == 1) {
        EXPECT_EQ(test.requests, after);
      }
      EXPECT_EQ(test.pauses, pauses);
      EXPECT_EQ(test.failure.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{test.failure},
                d.errorList);
      EXPECT_EQ(test.files, remote.files_);
    }
  }
}

// The temporary log takes its name from the log's bytes, so that a run of the same release after
// a cut one finds the copy that one left, whatever it holds of the log.
TEST_F(UploadTest, ACopyThatACutRunLeftIsWrittenOverAndMovedIn) {
  const std::string part = std::string("www/") + kPart;
  EXPECT_EQ(kPart, ReleaseLogPartPath("[]"));
  EXPECT_EQ("archive/logrelease.json.0cc175b9c0f1b6a8.part", ReleaseLogPartPath("a"));
  for (const std::string left : {"", "[", "[]"}) {
    remote_.files_ = {{part, left}};
    remote_.requests_.clear();
    UploadReleaseLog(D());
    EXPECT_EQ((std::map<std::string, std::string>{{"www/archive/logrelease.json", "[]"}}),
              remote_.files_)
        << left;
    EXPECT_EQ(kLogReplaced, remote_.requests_) << left;
  }
  EXPECT_TRUE(deployment_.errorList.empty());
}

// What is sent is the log the run read and compared at its start, not the file on disk, which may
// have been made again meanwhile.
TEST_F(UploadTest, TheLogSentIsTheOneTheRunRead) {
  Local("archive/logrelease.json",
        R"([{"path":"new.html","md5f":"0cc175b9c0f1b6a831c399e269772661"}])");
  UploadReleaseLog(D());
  EXPECT_EQ("[]", remote_.files_["www/archive/logrelease.json"]);
  EXPECT_EQ(kLogReplaced, remote_.requests_);
}

// The log's end over every state it can meet: the turn free, held by a copy of this release's log,
// or held by another release's (a cut run's, given up on after kNextLogStaleMs); the server's log
// still the one the run read, replaced by another run's, or gone; a server with posix-rename or
// without; one request at a time or many. The log goes in only where the turn comes to the run
// and the server's log is the one it began from; everywhere else no log is left, the failure says
// why, and neither the copy nor the turn's name is left behind.
TEST_F(UploadTest, TheLogsEndInEachStateOfTheTurnAndTheServer) {
  enum class Turn { kFree, kThisRelease, kAnotherRelease };
  enum class ServerLog { kUnchanged, kReplaced, kGone };
  const std::string log = "www/archive/logrelease.json";
  const std::string next = "www/archive/logrelease.json.next";
  const std::string changed =
      std::string("upload file: archive/logrelease.json\n   ").append(kServerChangedMeanwhile);
  for (const Turn turn : {Turn::kFree, Turn::kThisRelease, Turn::kAnotherRelease}) {
    for (const ServerLog server : {ServerLog::kUnchanged, ServerLog::kReplaced, ServerLog::kGone}) {
      for (const bool posix_rename : {true, false}) {
        for (const size_t in_flight : {1, 64}) {
          SCOPED_TRACE(testing::Message()
                       << "turn " << static_cast<int>(turn) << ", server's log "
                       << static_cast<int>(server) << ", posix-rename " << posix_rename << ", "
                       << in_flight << " in flight");
          FakeRemoteFiles remote;
          remote.posix_rename_ = posix_rename;
          if (server != ServerLog::kGone) {
            remote.files_[log] = server == ServerLog::kUnchanged ? "old" : "another run's";
          }
          if (turn == Turn::kThisRelease) remote.files_[next] = kLocalLog;
          if (turn == Turn::kAnotherRelease) remote.files_[next] = "another release's";
          msg::StringConsole out;
          Deployment d{remote, out, "", "www/", {}};
          int64_t now = 0;
          prepareLogEnd(d, in_flight, &now);

          const LogUpload ended = UploadReleaseLog(d);

          const bool movesIn = turn != Turn::kAnotherRelease && server == ServerLog::kUnchanged;
          EXPECT_EQ(movesIn ? LogUpload::kMovedIn : LogUpload::kServerChanged, ended);
          EXPECT_EQ(movesIn ? " [file] archive/logrelease.json\n" : "", out.text());
          EXPECT_EQ(movesIn ? std::vector<std::string>{} : std::vector<std::string>{changed},
                    d.errorList);
          const std::map<std::string, std::string> left =
              movesIn ? std::map<std::string, std::string>{{log, kLocalLog}}
                      : std::map<std::string, std::string>{};
          EXPECT_EQ(left, remote.files_);
          // Only a cut run's hold is waited out.
          EXPECT_EQ(turn == Turn::kAnotherRelease ? kNextLogStaleMs : int64_t{0}, now);
        }
      }
    }
  }
}

// Two runs at once, one of which fails a file while the other completes: the other may check the
// log while the failing run still writes, and move its own in, which then claims files the failing
// run overwrote. The failing run looks at the log once more before it ends and removes a log it did
// not begin from; a log it began from stays, and so does the absence of one.
TEST_F(UploadTest, ARunThatFailsRemovesALogAnotherRunMovedInMeanwhile) {
  Local("a.css", "a");
  Local("b.css", "b");
  const auto local = Log({{"archive", ""},
                          {"a.css", "0cc175b9c0f1b6a831c399e269772661"},
                          {"b.css", "92eb5ffee6ae2fec3ad71c777531578f"}});
  const std::string log = "www/archive/logrelease.json";
  const sftp::Error denied = sftp::Error::Refused(sftp::kFxPermissionDenied, "permission denied");
  const std::string refused = "create remote file: b.css\n   permission denied";
  const std::string notSent =
      "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; the next run "
      "retries them";
  const std::string changed =
      std::string("upload file: archive/logrelease.json\n   ").append(kServerChangedMeanwhile);
  for (const bool full : {false, true}) {
    for (const size_t inFlight : {1, 64}) {
      for (const bool otherMovedIn : {false, true}) {
        SCOPED_TRACE(testing::Message() << (full ? "full upload" : "synchronisation") << ", "
                                        << inFlight << " in flight, "
                                        << (otherMovedIn ? "another run's log moved in" : "alone"));
        FakeRemoteFiles remote;
        remote.dirs_ = {"www", "www/archive"};
        if (!full) remote.files_[log] = "old";
        remote.Fail("create", "www/b.css", denied);
        remote.on_request_ = [&](const std::string& request) {
          if (otherMovedIn && request == "create www/b.css") remote.files_[log] = "another run's";
        };
        msg::StringConsole out;
        Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
        d.localLogByte = kLocalLog;
        d.logPartPath = kPart;
        d.requestsInFlight = inFlight;
        if (full) {
          EXPECT_FALSE(uploadAll(d, local));
        } else {
          d.remoteLogAtStart = "old";
          uploadSync(d, local, Log({}));
        }
        std::vector<std::string> failures = {refused, notSent};
        if (otherMovedIn) failures.push_back(changed);
        EXPECT_EQ(failures, d.errorList);
        const std::optional<std::string> left =
            otherMovedIn || full ? std::nullopt : std::optional<std::string>("old");
        EXPECT_EQ(left, remote.files_.count(log) ? std::optional(remote.files_[log]) : std::nullopt);
        // The look comes after every write of the run.
        const auto create = std::find(remote.requests_.begin(), remote.requests_.end(),
                                      "create www/b.css");
        EXPECT_NE(remote.requests_.end(), std::find(create, remote.requests_.end(), "open " + log));
        if (otherMovedIn) {
          EXPECT_EQ("remove " + log, remote.requests_.back());
        }
      }
    }
  }
}

}  // namespace
}  // namespace deploy
