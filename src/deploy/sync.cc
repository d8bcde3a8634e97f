#include "deploy/sync.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "deploy/release_log_upload.h"
#include "deploy/upload_file.h"

namespace deploy {

void uploadSync(Deployment& d, const std::vector<LogRelease>& localLogData,
                const std::vector<LogRelease>& remoteLogData) {
  // The collections view the logs' own strings: nothing is copied, and every lookup takes
  // constant time on average.
  std::vector<const std::string*> localDirs;
  std::vector<const std::string*> localFileOrder;
  std::unordered_map<std::string_view, std::string_view> localFiles;
  std::unordered_set<std::string_view> remoteDirs;
  std::unordered_map<std::string_view, std::string_view> remoteFiles;
  localFiles.reserve(localLogData.size());
  remoteFiles.reserve(remoteLogData.size());

  for (const LogRelease& entry : localLogData) {
    if (entry.MD5f.empty()) {
      localDirs.push_back(&entry.Path);
    } else if (auto [it, added] = localFiles.insert_or_assign(entry.Path, entry.MD5f); added) {
      localFileOrder.push_back(&entry.Path);
    }
  }
  for (const LogRelease& entry : remoteLogData) {
    if (entry.MD5f.empty()) {
      remoteDirs.insert(entry.Path);
    } else {
      remoteFiles.insert_or_assign(entry.Path, entry.MD5f);
    }
  }

  for (const std::string* dir : localDirs) {
    if (!remoteDirs.contains(*dir)) MakeDirectory(d, *dir);
  }
  for (const std::string* file : localFileOrder) {
    auto remote = remoteFiles.find(*file);
    if (remote != remoteFiles.end() && remote->second == localFiles[*file]) continue;
    uploadFile(d, *file);
  }
  UploadReleaseLog(d);
}

}  // namespace deploy
