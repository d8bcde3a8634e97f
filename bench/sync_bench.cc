// Measures the synchronisation's decisions on large releases: both logs parsed, then the
// comparison that picks what to send, against a remote side that only counts requests. The
// remote log holds the same entries, in the reverse or the same order, with one digest changed, so
// exactly one file and the log travel. Time per entry stays flat from 10,000 to 1,000,000 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "deploy/sync.h"
#include "releaselog/reader.h"
#include "releaselog/release_log.h"

namespace {

namespace fs = std::filesystem;

// Accepts every request and counts them.
class CountingRemote : public deploy::RemoteFiles {
 public:
  bool OpenRead(const std::string&, std::string* h, sftp::Error*) override { return count(h); }
  bool ReadAll(const std::string&, uint64_t, std::string* content, sftp::Error*) override {
    *content = remote_log;
    return count();
  }
  bool Create(const std::string&, std::string* h, sftp::Error*) override {
    ++files;
    return count(h);
  }
  bool Overwrite(const std::string&, std::string* h, sftp::Error*) override {
    ++files;
    return count(h);
  }
  bool Write(const std::string&, uint64_t, std::string_view, const std::function<void()>&,
             sftp::Error*) override {
    return count();
  }
  bool Close(const std::string&, sftp::Error*) override { return count(); }
  bool Mkdir(const std::string&, sftp::Error*) override { return count(); }
  bool RemoveTree(const std::string&, sftp::Error*) override { return count(); }
  bool Stat(const std::string&, bool* is_directory, sftp::Error*) override {
    *is_directory = true;
    return count();
  }
  bool Lstat(const std::string&, bool* is_directory, sftp::Error*) override {
    *is_directory = true;
    return count();
  }
  bool Remove(const std::string&, sftp::Error*) override { return count(); }
  bool Rmdir(const std::string&, sftp::Error*) override { return count(); }
  bool HasPosixRename() const override { return true; }
  bool PosixRename(const std::string&, const std::string&, sftp::Error*) override {
    return count();
  }
  bool Rename(const std::string&, const std::string&, sftp::Error*) override { return count(); }

  // The queued form, answered in order.
  void QueueOpen(const std::string&, deploy::RemoteOpen, uint64_t tag) override {
    ++files;
    answer(tag).handle = "h";
  }
  void QueueCreateWithPermissions(const std::string&, uint32_t, uint64_t tag) override {
    ++files;
    answer(tag).handle = "h";
  }
  void QueueWrite(const std::string&, uint64_t, std::string_view, uint64_t tag) override {
    answer(tag);
  }
  void QueueClose(const std::string&, uint64_t tag) override { answer(tag); }
  void QueueMkdir(const std::string&, uint64_t tag) override { answer(tag); }
  void QueueStat(const std::string&, uint64_t tag) override { answer(tag).is_directory = true; }
  void QueueLstat(const std::string&, uint64_t tag) override { answer(tag).is_directory = true; }
  void QueueRemove(const std::string&, uint64_t tag) override { answer(tag); }
  void QueueRmdir(const std::string&, uint64_t tag) override { answer(tag); }
  void QueuePosixRename(const std::string&, const std::string&, uint64_t tag) override {
    answer(tag);
  }
  void QueueOpenRead(const std::string&, uint64_t tag) override { answer(tag); }
  void QueueRename(const std::string&, const std::string&, uint64_t tag) override {
    answer(tag);
  }
  void Flush() override {}
  bool NextCompletion(deploy::QueuedAnswer* done) override {
    if (answers_.empty()) return false;
    *done = std::move(answers_.front());
    answers_.pop_front();
    return true;
  }
  size_t outstanding() const override { return answers_.size(); }
  size_t SendRoom() const override { return SIZE_MAX; }

  int64_t requests = 0;
  int64_t files = 0;
  // What every read of the remote log finds: unchanged since the run began.
  std::string remote_log;

 private:
  bool count(std::string* handle = nullptr) {
    ++requests;
    if (handle) *handle = "h";
    return true;
  }
  deploy::QueuedAnswer& answer(uint64_t tag) {
    count();
    answers_.emplace_back();
    answers_.back().tag = tag;
    return answers_.back();
  }

  std::deque<deploy::QueuedAnswer> answers_;
};

std::string fakeDigest(uint64_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (char& c : out) {
    n = n * 6364136223846793005ULL + 1442695040888963407ULL;
    c = kHex[(n >> 33) % 16];
  }
  return out;
}

// An entry of a generated log, with texts of its own.
struct Entry {
  std::string Path;
  std::string MD5f;
};

std::string logText(const std::vector<Entry>& entries) {
  std::string log = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    log += i ? ",\n\t{\"path\": \"" : "\n\t{\"path\": \"";
    log += entries[i].Path + "\", \"md5f\": \"" + entries[i].MD5f + "\"}";
  }
  return log + "\n]";
}

// One directory per ten entries, nine files in each.
std::vector<Entry> makeEntries(int64_t count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  std::string dir;
  for (int64_t i = 0; i < count; ++i) {
    if (i % 10 == 0) {
      dir = "asset/d" + std::to_string(i / 10);
      entries.push_back({dir, ""});
    } else {
      entries.push_back(
          {dir + "/f" + std::to_string(i) + ".png", fakeDigest(static_cast<uint64_t>(i))});
    }
  }
  return entries;
}

// The remote log in the reverse order (state.range(1) == 1), where no entry stands where the
// local log has it, or in the same order, as the log of the previous release mostly is.
void BM_SyncDecisions(benchmark::State& state) {
  const int64_t count = state.range(0);
  std::vector<Entry> local = makeEntries(count);
  std::vector<Entry> remote = local;
  if (state.range(1) == 1) std::reverse(remote.begin(), remote.end());
  size_t changed_at = remote.size() / 2;
  if (remote[changed_at].MD5f.empty()) ++changed_at;  // a file, not a directory
  remote[changed_at].MD5f = fakeDigest(0);  // the one changed file
  const std::string changed = remote[changed_at].Path;
  // The digest of the content written below, which the upload checks.
  for (Entry& e : local) {
    if (e.Path == changed) e.MD5f = "8977dfac2f8e04cb96e66882235f5aba";
  }
  const std::string local_text = logText(local);
  const std::string remote_text = logText(remote);
  local.clear();
  remote.clear();

  const fs::path release = fs::temp_directory_path() / "qv_sync_bench";
  fs::create_directories(release / "archive");
  fs::create_directories((release / changed).parent_path());
  std::ofstream(release / changed) << "changed";
  std::ofstream(release / releaselog::kReleaseLogPath) << local_text;

  int64_t requests = 0, files = 0;
  for (auto _ : state) {
    std::vector<releaselog::LogRelease> local_entries, remote_entries;
    releaselog::DecodedTexts decoded;
    std::string err;
    if (!releaselog::ParseReleaseLog(local_text, &local_entries, &decoded, &err) ||
        !releaselog::ParseReleaseLog(remote_text, &remote_entries, &decoded, &err)) {
      state.SkipWithError(err.c_str());
      break;
    }
    CountingRemote counter;
    counter.remote_log = remote_text;
    msg::StringConsole out;
    deploy::Deployment d{counter, out, release.string(), "www/", {}};
    d.remoteLogAtStart = remote_text;
    deploy::uploadSync(d, local_entries, remote_entries);
    requests = counter.requests;
    files = counter.files;
    if (!d.errorList.empty()) state.SkipWithError(d.errorList.front().c_str());
  }
  fs::remove_all(release);
  state.counters["files_sent"] = static_cast<double>(files);  // the changed file and the log
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(count) * 2,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncDecisions)
    ->ArgNames({"entries", "reversed"})
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
