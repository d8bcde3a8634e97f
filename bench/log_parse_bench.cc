// Measures the release-log reader on a log of the size a large site produces: 100,000 entries,
// about one in ten a directory, written tab-indented as the release tool writes it. A run parses
// the local log and, when it differs, the remote one; both figures are printed here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "releaselog/reader.h"
#include "releaselog/release_log.h"
#include "reader_loop.h"
#include "sample_log.h"

namespace {

constexpr int kEntries = 100000;

const std::string& localLog() {
  static const std::string log = qvbench::MakeLog(kEntries, 1);
  return log;
}

const std::string& remoteLog() {
  static const std::string log = qvbench::MakeLog(kEntries, 2);
  return log;
}

void BM_ParseReleaseLog(benchmark::State& state) {
  const std::string& log = localLog();
  qvbench::ReadEachIteration(state, log, releaselog::ParseReleaseLog);
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.counters["log_MiB"] = static_cast<double>(log.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseReleaseLog)->Unit(benchmark::kMillisecond);

// The exact reader alone, as every log was read before the fast path for the common shape: the
// figure the fast path is measured against.
void BM_ParseReleaseLogExactly(benchmark::State& state) {
  qvbench::ReadEachIteration(state, localLog(), releaselog::ParseReleaseLogExactly);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ParseReleaseLogExactly)->Unit(benchmark::kMillisecond);

// What a synchronising run does: the local log and the differing remote log.
void BM_ParseLocalAndRemoteLogs(benchmark::State& state) {
  const std::string& local = localLog();
  const std::string& remote = remoteLog();
  for (auto _ : state) {
    std::vector<releaselog::LogRelease> local_entries;
    std::vector<releaselog::LogRelease> remote_entries;
    releaselog::DecodedTexts decoded;
    std::string err;
    if (!releaselog::ParseReleaseLog(local, &local_entries, &decoded, &err) ||
        !releaselog::ParseReleaseLog(remote, &remote_entries, &decoded, &err)) {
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
    benchmark::DoNotOptimize(releaselog::LogsIdentical(local, remote));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(local.size()));
}
BENCHMARK(BM_LogsIdentical)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
