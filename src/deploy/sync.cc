#include "deploy/sync.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "deploy/executor.h"
#include "deploy/release_log_upload.h"
#include "deploy/removal_plan.h"

namespace deploy {

using releaselog::LogRelease;

namespace {

// Entry numbers of one log, found by path in constant time on average: an open-addressing table
// of 4-byte slots, a quarter more than entries, a few bytes an entry where a node-based map of
// views costs some sixty. A slot holds the entry number plus one in its low bits (0 is empty)
// and, in the bits the number leaves free, some bits of its path's hash: a probe then reads the
// entry and its path, far away in memory, almost only when it is the one looked for (12 bits for
// a million entries: one needless read in 4,096). Slots never move, so a slot number names a path
// for good.
class PathIndex {
 public:
  PathIndex(const std::vector<LogRelease>& log, size_t count)
      : log_(log), slots_(count + count / 4 + 16, 0) {
    uint64_t numbers = 1;
    while (numbers <= log.size()) numbers <<= 1;
    entry_bits_ = static_cast<uint32_t>(numbers - 1);
  }

  // Stores entry `i` under its path, replacing an earlier entry of the same path. Returns the
  // slot that holds the path; *added tells whether the path was not there before.
  uint32_t Put(uint32_t i, bool* added) {
    const uint64_t hash = hashOf(log_[i].Path);
    const uint32_t at = find(log_[i].Path, hash);
    *added = slots_[at] == 0;
    slots_[at] = (static_cast<uint32_t>(hash) & ~entry_bits_) | (i + 1);
    return at;
  }

  // The entry stored in `slot`, a slot that Put returned.
  const LogRelease& At(uint32_t slot) const { return log_[(slots_[slot] & entry_bits_) - 1]; }

  // The entry stored under `path`, or nullptr.
  const LogRelease* Find(std::string_view path) const {
    const uint32_t slot = slots_[find(path, hashOf(path))];
    return slot == 0 ? nullptr : &log_[(slot & entry_bits_) - 1];
  }

 private:
  // The hash spread over 64 bits, also where size_t has 32: its high half picks the first slot,
  // its low half gives the check bits.
  static uint64_t hashOf(std::string_view path) {
    return static_cast<uint64_t>(std::hash<std::string_view>{}(path)) * 0x9E3779B97F4A7C15ULL;
  }

  // The slot that holds `path`, or the empty slot where it would go.
  uint32_t find(std::string_view path, uint64_t hash) const {
    const uint64_t size = slots_.size();
    const uint32_t check = static_cast<uint32_t>(hash) & ~entry_bits_;
    for (uint64_t at = ((hash >> 32) * size) >> 32;; at = at + 1 == size ? 0 : at + 1) {
      const uint32_t slot = slots_[at];
      if (slot == 0 ||
          ((slot & ~entry_bits_) == check && log_[(slot & entry_bits_) - 1].Path == path)) {
        return static_cast<uint32_t>(at);
      }
    }
  }

  const std::vector<LogRelease>& log_;
  std::vector<uint32_t> slots_;
  uint32_t entry_bits_;  // the low bits that hold an entry number plus one
};

size_t directoryEntries(const std::vector<LogRelease>& log) {
  size_t n = 0;
  for (const LogRelease& e : log) n += e.MD5f.empty() ? 1 : 0;
  return n;
}

// The remote file entry of each path, looked up in local file order. The log of the previous
// release lists most files in the same order as the new one, so the remote file after the one
// found last is tried before the table: the two logs are then read in sequence, not probed at
// random. That guess is only sound when the remote log names each file once, else a later entry
// of the same path would count.
class RemoteFileFinder {
 public:
  explicit RemoteFileFinder(const std::vector<LogRelease>& remote)
      : remote_(remote), files_(remote, remote.size() - directoryEntries(remote)) {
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

}  // namespace

UploadPlan PlanSync(const std::vector<LogRelease>& localLogData,
                    const std::vector<LogRelease>& remoteLogData) {
  // The collections hold entry and slot numbers of the logs: nothing is copied, and every lookup
  // takes constant time on average.
  const size_t localDirCount = directoryEntries(localLogData);
  std::vector<uint32_t> localFileSlots;  // in the order the paths first appear
  localFileSlots.reserve(localLogData.size() - localDirCount);
  PathIndex localFiles(localLogData, localLogData.size() - localDirCount);
  PathIndex remoteDirs(remoteLogData, directoryEntries(remoteLogData));

  for (uint32_t i = 0; i < remoteLogData.size(); ++i) {
    bool added;
    if (remoteLogData[i].MD5f.empty()) remoteDirs.Put(i, &added);
  }
  UploadPlan plan(localLogData);
  for (uint32_t i = 0; i < localLogData.size(); ++i) {
    bool added;
    if (localLogData[i].MD5f.empty()) {
      if (!remoteDirs.Find(localLogData[i].Path)) plan.Add(i);
    } else {
      const uint32_t slot = localFiles.Put(i, &added);
      if (added) localFileSlots.push_back(slot);
    }
  }
  RemoteFileFinder remoteFiles(remoteLogData);
  for (uint32_t slot : localFileSlots) {
    const LogRelease& local = localFiles.At(slot);
    const LogRelease* remote = remoteFiles.Find(local.Path);
    if (remote != nullptr && remote->MD5f == local.MD5f) continue;
    plan.Add(static_cast<uint32_t>(&local - localLogData.data()), remote != nullptr);
  }
  return plan;
}

void uploadSync(Deployment& d, const std::vector<LogRelease>& localLogData,
                const std::vector<LogRelease>& remoteLogData) {
  const UploadPlan plan = PlanSync(localLogData, remoteLogData);
  RunUpload(d, plan);
  bool changed = plan.size() > 0;
  if (d.deleteRemoved) {
    const std::vector<Removal> removals = PlanRemovals(localLogData, remoteLogData);
    changed = changed || !removals.empty();
    RunRemovals(d, removals);
  }
  // Whatever a cut run left there goes too; one request at a time writes every file in place.
  d.stagingToRemove = d.requestsInFlight > 1;
  if (UploadReleaseLog(d) == LogUpload::kWithheld && changed) RemoveLogOfAnotherRun(d);
}

}  // namespace deploy
