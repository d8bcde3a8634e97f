// The synchronisation against an in-memory remote host: which entries are sent, made or left,
// and when the new log is withheld.
#include "deploy/sync.h"

#include <gtest/gtest.h>

#include "testing/upload_fixture.h"

namespace deploy {
namespace {

// A refused MKDIR is not yet a failure: the STAT behind it decides, and here it finds no
// directory. The plan had one step, so the run counts as having changed something although nothing
// was made, and the withheld log leads to the final open.
TEST_F(UploadTest, RefusedDirectoryWithholdsTheLog) {
  remote_.Fail("mkdir", "www/new", "permission denied");
  uploadSync(D(), Log({{"new", ""}}), Log({}));
  // The last look of a run that changed the server and withholds its log: none is there.
  EXPECT_EQ((Requests{"mkdir www/new", "stat www/new", "open www/archive/logrelease.json"}),
            remote_.requests_);
  // A directory's line is printed whatever the server answered, so it appears beside the failure.
  EXPECT_EQ(" [dir/] www/new\n", out_.text());
  // The text is that of the MKDIR's refusal, kept while the STAT was under way, not the STAT's own
  // error.
  EXPECT_EQ((std::vector<std::string>{
                "make directory: new\n   permission denied",
                "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; "
                "the next run retries them"}),
            deployment_.errorList);
}

// Each row gives two logs and the requests their difference must cause; an empty digest marks a
// directory. Repeated directories are each planned, repeated files only once: for a.css with "new"
// then "old", the second entry takes over the slot of the first, "old" equals the remote digest,
// and nothing is sent.
TEST_F(UploadTest, SyncDecisions) {
  // One byte each, hence "0 1" (offset and length) in the expected writes. The digests in the logs
  // are made up, since the plan only compares them with each other.
  Local("a.css", "a");
  Local("b.js", "b");
  Local("img/c.png", "c");
  const struct {
    const char* name;
    std::vector<releaselog::LogRelease> local, remote;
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
  // The last rows exercise the shortcut that tries the remote entry after the one found last. With
  // img/c.png new in the middle, the guess (b.js) fails, the table has no entry either, and the
  // position stays, so b.js matches next. A repeated remote file turns the shortcut off, so that
  // digest "9" counts and a.css is sent.
  for (const auto& test : cases) {
    // A fresh remote for each row, so that no directory or file made by one row changes the
    // answers in the next.
    FakeRemoteFiles remote;
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    d.localLogByte = kLocalLog;
    d.logPartPath = kPart;
    uploadSync(d, test.local, test.remote);
    Requests expected = test.requests;
    expected.insert(expected.end(), kLogReplaced.begin(), kLogReplaced.end());
    EXPECT_EQ(expected, remote.requests_) << test.name;
    // Also covers the directory listed twice: its second MKDIR is refused, but the STAT finds a
    // directory, which is no failure.
    EXPECT_TRUE(d.errorList.empty()) << test.name;
  }
}

TEST_F(UploadTest, SyncPrintsDirectoriesWithPrefixAndFilesWithLogPath) {
  Local("css/site.css", "body{}");
  uploadSync(D(), Log({{"css", ""}, {"css/site.css", "d1"}}), Log({}));
  EXPECT_EQ(" [dir/] www/css\n [file] css/site.css\n [file] archive/logrelease.json\n",
            out_.text());
}

// One failed file does not stop the steps after it: ok.css follows bad.css in the plan and is
// still sent. Only the log is held back.
TEST_F(UploadTest, FailedUploadKeepsTheLogFromBeingSent) {
  Local("ok.css", "ok");
  remote_.Fail("create", "www/bad.css", "permission denied");
  // Already on the server though not in the remote log, so its MKDIR is refused and the STAT
  // accepts it; it is not among the 2 failures counted below.
  remote_.dirs_.insert("www/exists");
  Local("bad.css", "bad");
  uploadSync(D(), Log({{"exists", ""}, {"bad.css", "1"}, {"ok.css", "2"}, {"missing.css", "3"}}),
             Log({}));
  EXPECT_EQ(" [dir/] www/exists\n [file] ok.css\n", out_.text());
  // Stops the test here on a wrong count, since the lines below index the list.
  ASSERT_EQ(3u, deployment_.errorList.size());
  EXPECT_EQ("create remote file: bad.css\n   permission denied", deployment_.errorList[0]);
  // Compares only the beginning, as rfind with position 0 matches nowhere else; the rest of the
  // error text is left open.
  EXPECT_EQ(0u, deployment_.errorList[1].rfind("open local file: missing.css\n   open ", 0));
  EXPECT_EQ(
      "upload file: archive/logrelease.json\n   not sent because 2 upload(s) failed; the "
      "next run retries them",
      deployment_.errorList[2]);
  EXPECT_EQ(0u, remote_.files_.count("www/archive/logrelease.json"));
}

}  // namespace
}  // namespace deploy
