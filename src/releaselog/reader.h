// The reader of the release log's bytes. Its rules: the top level is an array or null (no
// entries); each element is an object or null (an entry with both fields empty); "path" and "md5f"
// are matched with ASCII letter case disregarded, the later of repeated keys counts, and null or a
// missing key leaves the field empty; other keys are ignored whatever their value. Any other value
// kind, any text after the array, a byte-order mark and an empty file are faults that reject the
// whole file. ReleaseLog::Read is the way the programs read a log; these functions are the reader
// itself, for the tests, fuzzers and benchmarks that look at it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "releaselog/release_log.h"

namespace releaselog {

// Parses a release log. On success replaces *entries with the entries in file order and returns
// true; their texts view `bytes`, or, for texts written with escapes, strings appended to
// *decoded: both must outlive the entries. On a fault returns false with a sentence for the
// operator in *err and leaves *entries unchanged.
bool ParseReleaseLog(std::string_view bytes, std::vector<LogRelease>* entries,
                     DecodedTexts* decoded, std::string* err);

// ParseReleaseLog without its fast path for the common shape (scan.h): the reader that judges
// every text the fast path leaves to it, with the same results and fault sentences.
bool ParseReleaseLogExactly(std::string_view bytes, std::vector<LogRelease>* entries,
                            DecodedTexts* decoded, std::string* err);

}  // namespace releaselog
