// Measures the release-log reader on a log of the size a large site produces: 100,000 entries,
// about one in ten a directory, written tab-indented as the release tool writes it. A run parses
// the local log and, when it differs, the remote one; both figures are printed here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deploy/release_log.h"

namespace {

constexpr int kEntries = 100000;

// A small deterministic generator, so that every run measures the same bytes.
class Digits {
 public:
  explicit Digits(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  std::string Hex32() {
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (char& c : out) c = kHex[Next() % 16];
    return out;
  }

 private:
  uint64_t state_;
};

void appendEntry(std::string* log, const std::string& path, const std::string& md5f, bool first) {
  *log += first ? "\n" : ",\n";
  *log += "\t{\n\t\t\"path\": \"" + path + "\",\n\t\t\"md5f\": \"" + md5f + "\"\n\t}";
}

// A log of kEntries entries: directories "asset/img/dir<n>", each followed by about nine files
// "asset/img/dir<n>/file<m>.png" with a 32-character digest.
std::string makeLog(uint64_t seed) {
  Digits digits(seed);
  std::string log = "[";
  log.reserve(static_cast<size_t>(kEntries) * 90);
  int dir = 0;
  std::string dir_path;
  for (int i = 0; i < kEntries; ++i) {
    if (i % 10 == 0) {
      dir_path = "asset/img/dir" + std::to_string(dir++);
      appendEntry(&log, dir_path, "", i == 0);
    } else {
      appendEntry(&log, dir_path + "/file" + std::to_string(digits.Next() % 10000) + ".png",
                  digits.Hex32(), false);
    }
  }
  log += "\n]";
  return log;
}

const std::string& localLog() {
  static const std::string log = makeLog(1);
  return log;
}

const std::string& remoteLog() {
  static const std::string log = makeLog(2);
  return log;
}

void BM_ParseReleaseLog(benchmark::State& state) {
  const std::string& log = localLog();
  for (auto _ : state) {
    std::vector<deploy::LogRelease> entries;
    deploy::DecodedTexts decoded;
    std::string err;
    if (!deploy::ParseReleaseLog(log, &entries, &decoded, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.counters["log_MiB"] = static_cast<double>(log.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseReleaseLog)->Unit(benchmark::kMillisecond);

// The exact reader alone, as every log was read before the fast path for the common shape: the
// figure the fast path is measured against.
void BM_ParseReleaseLogExactly(benchmark::State& state) {
  const std::string& log = localLog();
  for (auto _ : state) {
    std::vector<deploy::LogRelease> entries;
    deploy::DecodedTexts decoded;
    std::string err;
    if (!deploy::ParseReleaseLogExactly(log, &entries, &decoded, &err)) {
      state.SkipWithError(err.c_str());
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ParseReleaseLogExactly)->Unit(benchmark::kMillisecond);

// What a synchronising run does: the local log and the differing remote log.
void BM_ParseLocalAndRemoteLogs(benchmark::State& state) {
  const std::string& local = localLog();
  const std::string& remote = remoteLog();
  for (auto _ : state) {
    std::vector<deploy::LogRelease> local_entries;
    std::vector<deploy::LogRelease> remote_entries;
    deploy::DecodedTexts decoded;
    std::string err;
    if (!deploy::ParseReleaseLog(local, &local_entries, &decoded, &err) ||
        !deploy::ParseReleaseLog(remote, &remote_entries, &decoded, &err)) {
      state.SkipWithError(err.c_str());
    }
    benchmark::DoNotOptimize(local_entries.data());
    benchmark::DoNotOptimize(remote_entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(local.size() + remote.size()));
}
BENCHMARK(BM_ParseLocalAndRemoteLogs)->Unit(benchmark::kMillisecond);

// The up-to-date test at its slowest: two separate buffers with the same bytes.
void BM_LogsIdentical(benchmark::State& state) {
  const std::string& local = localLog();
  const std::string remote = local;
  for (auto _ : state) {
    benchmark::DoNotOptimize(deploy::LogsIdentical(local, remote));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(local.size()));
}
BENCHMARK(BM_LogsIdentical)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
