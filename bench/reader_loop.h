// The loop the reader benchmarks share: one whole read of a log per iteration, with a fresh list
// and fresh texts as a run has them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "releaselog/reader.h"

namespace qvbench {

using LogReader = bool (*)(std::string_view, std::vector<releaselog::LogRelease>*,
                           releaselog::DecodedTexts*, std::string*);

// Reads `log` with `read` once per iteration and counts its bytes as processed.
inline void ReadEachIteration(benchmark::State& state, const std::string& log, LogReader read) {
  for (auto _ : state) {
    std::vector<releaselog::LogRelease> entries;
    releaselog::DecodedTexts decoded;
    std::string err;
    if (!read(log, &entries, &decoded, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}

}  // namespace qvbench
