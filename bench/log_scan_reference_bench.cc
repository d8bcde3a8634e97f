// The release log's fast scanner beside simdjson, the field's reference for reading JSON fast,
// doing the same job on the same 1,000,000-entry log: every entry's "path" and "md5f" as views,
// keys matched without regard to ASCII letter case, into a list sized in advance. simdjson's
// On-Demand API reads from a padded copy made before the clock starts, and its texts view its
// own buffer of unescaped strings; the scanner's view the log. Built only where simdjson is
// installed (Debian: libsimdjson-dev); the program itself does not use it.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/ascii.h"
#include "releaselog/reader.h"
#include "releaselog/release_log.h"
#include "releaselog/scan.h"
#include "reader_loop.h"
#include "sample_log.h"

namespace {

constexpr int kEntries = 1000000;

const std::string& bigLog() {
  static const std::string log = qvbench::MakeLog(kEntries, 1);
  return log;
}

void BM_ScanCommonReleaseLog(benchmark::State& state) {
  const std::string& log = bigLog();
  for (auto _ : state) {
    std::vector<releaselog::LogRelease> entries;
    entries.reserve(kEntries);
    if (!releaselog::ScanCommonReleaseLog(log, &entries)) state.SkipWithError("not scanned");
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_ScanCommonReleaseLog)->Unit(benchmark::kMillisecond);

void BM_SimdjsonOnDemand(benchmark::State& state) {
  const std::string& log = bigLog();
  const simdjson::padded_string padded(log);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::vector<releaselog::LogRelease> entries;
    entries.reserve(kEntries);
    bool ok = true;
    simdjson::ondemand::document doc;
    simdjson::ondemand::array array;
    if (parser.iterate(padded).get(doc) || doc.get_array().get(array)) ok = false;
    for (auto element : array) {
      if (!ok) break;
      simdjson::ondemand::object object;
      if (element.get_object().get(object)) {
        ok = false;
        break;
      }
      releaselog::LogRelease entry;
      for (auto field : object) {
        std::string_view key;
        std::string_view value;
        if (field.unescaped_key().get(key) || field.value().get_string().get(value)) {
          ok = false;
          break;
        }
        if (lib::EqualsIgnoringAsciiCase(key, "path")) entry.Path = value;
        if (lib::EqualsIgnoringAsciiCase(key, "md5f")) entry.MD5f = value;
      }
      entries.push_back(entry);
    }
    if (!ok || entries.size() != static_cast<size_t>(kEntries)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
  state.SetLabel("simdjson " + std::to_string(simdjson::SIMDJSON_VERSION_MAJOR) + "." +
                 std::to_string(simdjson::SIMDJSON_VERSION_MINOR) + ", " +
                 std::string(simdjson::get_active_implementation()->name()));
}
BENCHMARK(BM_SimdjsonOnDemand)->Unit(benchmark::kMillisecond);

// What the program runs: the scanner after sizing the list by counting the opening braces.
void BM_ParseReleaseLog(benchmark::State& state) {
  qvbench::ReadEachIteration(state, bigLog(), releaselog::ParseReleaseLog);
}
BENCHMARK(BM_ParseReleaseLog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
