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
// map of views costs some sixty. Slots never move, so a slot number names a path for good.
class PathIndex {
 public:
  PathIndex(const std::vector<LogRelease>& log, size_t count) : log_(log) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, kEmpty);
  }

  // Stores entry `i` under its path, replacing an earlier entry of the same path. Returns the
  // slot that holds the path; *added tells whether the path was not there before.
  size_t Put(uint32_t i, bool* added) {
    const size_t at = find(log_[i].Path);
    *added = slots_[at] == kEmpty;
    slots_[at] = i;
    return at;
  }

  // The entry stored in `slot`, a slot that Put returned.
  const LogRelease& At(size_t slot) const { return log_[slots_[slot]]; }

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

// The remote file entry of each path, looked up in local file order. The log of the previous
// release lists most files in the same order as the new one, so the remote file after the one
// found last is tried before the table: the two logs are then read in sequence, not probed at
// random. That guess is only sound when the remote log names each file once, else a later entry
// of the same path would count.
class RemoteFileFinder {
 public:
  explicit RemoteFileFinder(const std::vector<LogRelease>& remote)
      : remote_(remote), files_(remote, remote.size()) {
    for (uint32_t i = 0; i < remote.size(); ++i) {
      bool added;
      if (remote[i].MD5f.empty()) continue;
      files_.Put(i, &added);
      once_ = once_ && added;
    }
  }

  // The remote file entry that counts for `path`, or nullptr.
  const LogRelease* Find(std::string_view path) {
    while (next_ < remote_.size() && remote_[next_].MD5f.empty()) ++next_;
    const LogRelease* found = once_ && next_ < remote_.size() && remote_[next_].Path == path
                                  ? &remote_[next_]
                                  : files_.Find(path);
    if (found != nullptr) next_ = static_cast<size_t>(found - remote_.data()) + 1;
    return found;
  }

 private:
  const std::vector<LogRelease>& remote_;
  PathIndex files_;
  bool once_ = true;  // no path of a remote file entry repeats
  size_t next_ = 0;   // the remote entry after the one found last
};

size_t directoryEntries(const std::vector<LogRelease>& log) {
  size_t n = 0;
  for (const LogRelease& e : log) n += e.MD5f.empty() ? 1 : 0;
  return n;
}

}  // namespace

void uploadSync(Deployment& d, const std::vector<LogRelease>& localLogData,
                const std::vector<LogRelease>& remoteLogData) {
  // The collections hold entry and slot numbers of the logs: nothing is copied, and every lookup
  // takes constant time on average.
  std::vector<uint32_t> localDirs;
  std::vector<size_t> localFileSlots;  // in the order the paths first appear
  PathIndex localFiles(localLogData, localLogData.size() - directoryEntries(localLogData));
  PathIndex remoteDirs(remoteLogData, directoryEntries(remoteLogData));

  for (uint32_t i = 0; i < localLogData.size(); ++i) {
    bool added;
    if (localLogData[i].MD5f.empty()) {
      localDirs.push_back(i);
    } else {
      const size_t slot = localFiles.Put(i, &added);
      if (added) localFileSlots.push_back(slot);
    }
  }
  for (uint32_t i = 0; i < remoteLogData.size(); ++i) {
    bool added;
    if (remoteLogData[i].MD5f.empty()) remoteDirs.Put(i, &added);
  }

  for (uint32_t i : localDirs) {
    if (!remoteDirs.Find(localLogData[i].Path)) MakeDirectory(d, std::string(localLogData[i].Path));
  }
  RemoteFileFinder remoteFiles(remoteLogData);
  for (size_t slot : localFileSlots) {
    const LogRelease& local = localFiles.At(slot);
    const LogRelease* remote = remoteFiles.Find(local.Path);
    if (remote != nullptr && remote->MD5f == local.MD5f) continue;
    uploadFile(d, std::string(local.Path));
  }
  UploadReleaseLog(d);
}

}  // namespace deploy
