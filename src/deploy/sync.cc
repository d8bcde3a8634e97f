#include "deploy/sync.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "deploy/release_log_upload.h"
#include "deploy/upload_file.h"

namespace deploy {
namespace {

// Entry numbers of one log, found by path in constant time on average. An open-addressing table
// of 4-byte slots, at least twice as many as entries, costs a few bytes an entry where a node-based
// map of views costs some sixty.
class PathIndex {
 public:
  PathIndex(const std::vector<LogRelease>& log, size_t count) : log_(log) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, kEmpty);
  }

  // Stores entry `i` under its path, replacing an earlier entry of the same path. True when the
  // path was not there before.
  bool Put(uint32_t i) {
    uint32_t& slot = slots_[find(log_[i].Path)];
    const bool added = slot == kEmpty;
    slot = i;
    return added;
  }

  // The entry stored under `path`, or nullptr.
  const LogRelease* Find(std::string_view path) const {
    const uint32_t slot = slots_[find(path)];
    return slot == kEmpty ? nullptr : &log_[slot];
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // The slot that holds `path`, or the empty slot where it would go.
  size_t find(std::string_view path) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(path)&mask;; at = (at + 1) & mask) {
      if (slots_[at] == kEmpty || log_[slots_[at]].Path == path) return at;
    }
  }

  const std::vector<LogRelease>& log_;
  std::vector<uint32_t> slots_;
};

}  // namespace

void uploadSync(Deployment& d, const std::vector<LogRelease>& localLogData,
                const std::vector<LogRelease>& remoteLogData) {
  // The collections hold entry numbers of the logs: nothing is copied, and every lookup takes
  // constant time on average.
  std::vector<uint32_t> localDirs;
  std::vector<uint32_t> localFileOrder;
  PathIndex localFiles(localLogData, localLogData.size());
  PathIndex remoteDirs(remoteLogData, remoteLogData.size());
  PathIndex remoteFiles(remoteLogData, remoteLogData.size());

  for (uint32_t i = 0; i < localLogData.size(); ++i) {
    if (localLogData[i].MD5f.empty()) {
      localDirs.push_back(i);
    } else if (localFiles.Put(i)) {
      localFileOrder.push_back(i);
    }
  }
  for (uint32_t i = 0; i < remoteLogData.size(); ++i) {
    (remoteLogData[i].MD5f.empty() ? remoteDirs : remoteFiles).Put(i);
  }

  for (uint32_t i : localDirs) {
    if (!remoteDirs.Find(localLogData[i].Path)) MakeDirectory(d, std::string(localLogData[i].Path));
  }
  for (uint32_t i : localFileOrder) {
    const std::string_view file = localLogData[i].Path;
    const LogRelease* remote = remoteFiles.Find(file);
    if (remote != nullptr && remote->MD5f == localFiles.Find(file)->MD5f) continue;
    uploadFile(d, std::string(file));
  }
  UploadReleaseLog(d);
}

}  // namespace deploy
