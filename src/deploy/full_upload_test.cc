// The full upload against an in-memory remote host: the order of removals and uploads and the
// maintenance page.
#include "deploy/full_upload.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/upload_fixture.h"

namespace deploy {
namespace {

// An empty hash marks a directory entry. The log deliberately lists index.html before the asset
// directory, so the expected mkdir of www/asset ahead of the second create shows that
// PlanFullUpload takes both directories first and keeps log order within each group.
TEST_F(UploadTest, FullUploadOrder) {
  Local("index.html", "<p>release</p>");
  Local("asset/x.js", "x");
  uploadAll(D(), Log({{"archive", ""}, {"index.html", "i"}, {"asset", ""}, {"asset/x.js", "x"}}));
  // www/index.html is created twice: first with the 60 bytes of the maintenance text, then with
  // the release's own 14 bytes. The first close has to come before the second create. The requests
  // for the log are cut off the end here and compared separately.
  EXPECT_EQ((Requests{"rmtree www/archive", "rmtree www/asset", "create www/index.html",
                      "write www/index.html 0 60", "close www/index.html", "mkdir www/archive",
                      "mkdir www/asset", "create www/index.html", "write www/index.html 0 14",
                      "close www/index.html", "create www/asset/x.js", "write www/asset/x.js 0 1",
                      "close www/asset/x.js"}),
            Requests(remote_.requests_.begin(), remote_.requests_.end() - kLogReplaced.size()));
  // No removal of www/index.html comes before these, because the log lists that file with a hash.
  EXPECT_EQ(kLogReplaced,
            Requests(remote_.requests_.end() - kLogReplaced.size(), remote_.requests_.end()));
  EXPECT_EQ(
      " [dir/] www/archive\n [dir/] www/asset\n [file] index.html\n [file] asset/x.js\n"
      " [file] archive/logrelease.json\n",
      out_.text());
  EXPECT_EQ("<p>release</p>", remote_.files_["www/index.html"]);
}

// A release without an index.html of its own: the maintenance page goes once everything is up,
// before the log; while anything failed it stays, and so does a page whose removal is refused.
TEST_F(UploadTest, FullUploadRemovesTheMaintenancePageOnceTheReleaseIsUp) {
  // The count of 1 holds because each failing case below has exactly one failure before the log is
  // withheld.
  const std::string notSent =
      "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; the next run "
      "retries them";
  const struct {
    const char* name;
    // An empty failText sets up no refusal; together with failOp "remove" it selects the request
    // hook that makes the page vanish.
    std::string failOp, failPath, failText;
    bool pageStays;
    std::vector<std::string> failures;
  } cases[] = {
      {"everything sent", "", "", "", false, {}},
      {"the page is gone already", "remove", "www/index.html", "", false, {}},
      {"a file failed",
       "create",
       "www/a.css",
       "permission denied",
       true,
       {"create remote file: a.css\n   permission denied", notSent}},
      {"a directory failed",
       "mkdir",
       "www/archive",
       "permission denied",
       true,
       {"make directory: archive\n   permission denied", notSent}},
      {"the removal is refused",
       "remove",
       "www/index.html",
       "permission denied",
       true,
       {"remove remote file: index.html [temporary maintenance file]\n   permission denied",
        notSent}},
  };
  Local("a.css", "a");
  for (const auto& test : cases) {
    // Each case needs a fresh host and an empty errorList: a failure left from the case before
    // would keep the maintenance page up and the log back.
    remote_ = FakeRemoteFiles();
    deployment_.errorList.clear();
    if (!test.failText.empty()) remote_.Fail(test.failOp, test.failPath, test.failText);
    if (test.failOp == "remove" && test.failText.empty()) {
      // uploadAll creates the page itself, so it can't be missing beforehand; the hook erases it
      // only when its removal is requested.
      remote_.on_request_ = [&](const std::string& request) {
        if (request == "remove www/index.html") remote_.files_.erase("www/index.html");
      };
    }
    uploadAll(D(), Log({{"archive", ""}, {"a.css", "0cc175b9c0f1b6a831c399e269772661"}}));
    EXPECT_EQ(test.failures, deployment_.errorList) << test.name;
    const bool removalAsked = std::count(remote_.requests_.begin(), remote_.requests_.end(),
                                         "remove www/index.html") == 1;
    // A failed file or directory means the removal is never requested. A refused removal is the
    // exception, since there the request itself produces the failure.
    EXPECT_EQ(test.failures.empty() || test.failOp == "remove", removalAsked) << test.name;
    if (test.pageStays) {
      EXPECT_EQ(kMaintenanceText, remote_.files_["www/index.html"]) << test.name;
    } else {
      EXPECT_EQ(0u, remote_.files_.count("www/index.html")) << test.name;
      EXPECT_EQ("[]", remote_.files_["www/archive/logrelease.json"]) << test.name;
      // Removed right before the log's temporary copy is written.
      EXPECT_EQ("remove www/index.html",
                remote_.requests_.at(remote_.requests_.size() - kLogReplaced.size() - 1))
          << test.name;
    }
  }
  EXPECT_EQ(60u, kMaintenanceText.size());
}

// "Permission denied" can't mean a missing directory, so no STAT follows, and uploadAll returns
// before RunUpload: no mkdir and no file is sent, though both trees are already gone.
TEST_F(UploadTest, FullUploadStopsWhenTheMaintenancePageIsRefused) {
  remote_.Fail("create", "www/index.html", "permission denied");
  uploadAll(D(), Log({{"archive", ""}, {"a.css", "1"}}));
  // Then the last look of a run that changed the server and withholds its log.
  EXPECT_EQ((Requests{"rmtree www/archive", "rmtree www/asset", "create www/index.html",
                      "open www/archive/logrelease.json"}),
            remote_.requests_);
  EXPECT_EQ("", out_.text());
  // There is no "not sent" text for the log, as UploadReleaseLog isn't reached.
  EXPECT_EQ(
      std::vector<std::string>{
          "create remote file: index.html [temporary maintenance file]\n   permission denied"},
      deployment_.errorList);
}

}  // namespace
}  // namespace deploy
