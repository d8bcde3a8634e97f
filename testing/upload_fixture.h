// What the tests of the upload operations share: an in-memory remote host, a local release in a
// scratch directory, and the deployment over both.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/executor.h"
#include "deploy/upload_plan.h"
#include "deploy/release_log_upload.h"
#include "msg/console.h"
#include "testing/fake_remote_files.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace deploy {

namespace fs = std::filesystem;
using Requests = std::vector<std::string>;

// The release log of every run in these tests, as the run read it; nothing is on disk.
inline constexpr char kLocalLog[] = "[]";
// Its temporary name on the server: MD5("[]") is d751713988987e9331980363e24189ce.
inline constexpr char kPart[] = "archive/logrelease.json.d751713988987e93.part";

class UploadTest : public testing::Test {
 protected:
  void Local(const std::string& path, const std::string& content) {
    fs::create_directories((root_ / fs::u8path(path)).parent_path());
    std::ofstream(root_ / fs::u8path(path), std::ios::binary) << content;
  }
  Deployment& D(const std::string& remoteDir = "www/") {
    deployment_.localReleasePath = testing_support::Utf8Path(root_);
    deployment_.remoteDir = remoteDir;
    deployment_.localLogByte = kLocalLog;
    deployment_.logPartPath = ReleaseLogPartPath(kLocalLog);
    return deployment_;
  }

  testing_support::ScratchDir scratch_;
  const fs::path& root_ = scratch_.path();
  FakeRemoteFiles remote_;
  msg::StringConsole out_;
  Deployment deployment_{remote_, out_, "", "", {}};
};

// One file's send, as every upload carries it out: a plan of that one step. An empty `md5f`
// sends the file unchecked (an entry's digest that is no MD5).
inline void uploadFile(Deployment& d, const std::string& path, std::string_view md5f) {
  const std::vector<releaselog::LogRelease> log = {{path, md5f.empty() ? "unchecked" : md5f}};
  UploadPlan plan(log);
  plan.Add(0);
  RunUpload(d, plan);
}

// One directory made, as every upload makes it.
inline void MakeDirectory(Deployment& d, const std::string& path) {
  const std::vector<releaselog::LogRelease> log = {{path, ""}};
  UploadPlan plan(log);
  plan.Add(0);
  RunUpload(d, plan);
}

inline std::vector<releaselog::LogRelease> Log(
    std::initializer_list<releaselog::LogRelease> entries) {
  return entries;
}

// The requests that replace the remote log "[]" on a server that offers posix-rename, in a full
// upload: the copy takes the next name, and the check before the move finds no log, as the
// removal of the archive tree left it.
inline const Requests kLogReplaced = {
    "overwrite www/archive/logrelease.json.d751713988987e93.part",
    "write www/archive/logrelease.json.d751713988987e93.part 0 2",
    "close www/archive/logrelease.json.d751713988987e93.part",
    "rename www/archive/logrelease.json.d751713988987e93.part www/archive/logrelease.json.next",
    "open www/archive/logrelease.json",
    "posix-rename www/archive/logrelease.json.next www/archive/logrelease.json"};

}  // namespace deploy
