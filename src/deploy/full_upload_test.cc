// The full upload against an in-memory remote host: the order of removals and uploads and the
// maintenance page.
#include "deploy/full_upload.h"

#include <gtest/gtest.h>

#include "deploy/upload_fixture.h"

namespace deploy {
namespace {

TEST_F(UploadTest, FullUploadOrder) {
  Local("index.html", "<p>release</p>");
  Local("asset/x.js", "x");
  uploadAll(D(), Log({{"archive", ""}, {"index.html", "i"}, {"asset", ""}, {"asset/x.js", "x"}}));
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
  remote_.Fail("rmtree", "www/archive", "file does not exist");
  uploadAll(D(), Log({{"archive", ""}}));
  EXPECT_EQ("CURRENTLY UNDER MAINTENANCE<br>The website will be back soon",
            remote_.files_["www/index.html"]);
  EXPECT_EQ(60u, kMaintenanceText.size());
  EXPECT_TRUE(deployment_.errorList.empty());
}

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
