// Differential fuzz target for the release log's two readers: the fast scanner of the common shape
// and the exact reader. Whenever the scanner reads a text, the exact reader must accept it with the
// same entries in the same order; and ParseReleaseLog, which tries the scanner first, must answer
// every text exactly as the exact reader alone does: the same accept or refuse, the same entries,
// the same fault sentence, the caller's list left alone on a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "log_entries.h"
#include "releaselog/reader.h"
#include "releaselog/release_log.h"
#include "releaselog/scan.h"

namespace {

using qvfuzz::SameEntries;
using qvfuzz::ShowEntries;
using releaselog::LogRelease;

// True when `text` lies inside `bytes`: the scanner's texts are views of the log, never copies.
bool inside(std::string_view text, std::string_view bytes) {
  return text.empty() ||
         (text.data() >= bytes.data() && text.data() + text.size() <= bytes.data() + bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<LogRelease> before = {{"kept", "0123"}};

  std::vector<LogRelease> exact = before;
  releaselog::DecodedTexts exact_texts;
  std::string exact_err;
  const bool exact_ok = releaselog::ParseReleaseLogExactly(bytes, &exact, &exact_texts, &exact_err);

  std::vector<LogRelease> scanned;
  if (releaselog::ScanCommonReleaseLog(bytes, &scanned)) {
    QV_FUZZ_CHECK(exact_ok, "the scanner read " + ShowEntries(scanned) +
                                ", the exact reader says: " + exact_err);
    QV_FUZZ_CHECK(SameEntries(scanned, exact), "the scanner read " + ShowEntries(scanned) +
                                                   ", the exact reader " + ShowEntries(exact));
    for (const LogRelease& e : scanned) {
      QV_FUZZ_CHECK(inside(e.Path, bytes) && inside(e.MD5f, bytes),
                    "a text of the scanner lies outside the log: " + ShowEntries(scanned));
    }
  }

  std::vector<LogRelease> parsed = before;
  releaselog::DecodedTexts parsed_texts;
  std::string parsed_err;
  const bool parsed_ok = releaselog::ParseReleaseLog(bytes, &parsed, &parsed_texts, &parsed_err);
  QV_FUZZ_CHECK(parsed_ok == exact_ok, "ParseReleaseLog says " +
                                           std::string(parsed_ok ? "yes" : "no") + " (" +
                                           parsed_err + "), the exact reader " +
                                           (exact_ok ? "yes" : "no") + " (" + exact_err + ")");
  QV_FUZZ_CHECK(parsed_err == exact_err,
                "fault sentences differ: \"" + parsed_err + "\" against \"" + exact_err + "\"");
  QV_FUZZ_CHECK(SameEntries(parsed, exact), "ParseReleaseLog read " + ShowEntries(parsed) +
                                                ", the exact reader " + ShowEntries(exact));
  return 0;
}
