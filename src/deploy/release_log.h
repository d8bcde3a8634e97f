// The release log, archive/logrelease.json: a JSON array with one object per directory or file of
// a release, {"path": ..., "md5f": ...}; an empty "md5f" marks a directory. The reader takes the
// file's bytes; its rules: the top level is an array or null (no entries); each element is an
// object or null (an entry with both fields empty); "path" and "md5f" are matched with ASCII letter
// case disregarded, the later of repeated keys counts, and null or a missing key leaves the field
// empty; other keys are ignored whatever their value. Any other value kind, any text after the
// array, a byte-order mark and an empty file are faults that reject the whole file.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace deploy {

// The release log's place, relative to the release directory and to the remote prefix.
inline constexpr char kReleaseLogPath[] = "archive/logrelease.json";
// The directory that holds the log, and the log's file name as the screens name it: the two parts
// of kReleaseLogPath.
inline constexpr std::string_view kReleaseLogDir = std::string_view(kReleaseLogPath).substr(0, 7);
inline constexpr std::string_view kReleaseLogName =
    std::string_view(kReleaseLogPath).substr(kReleaseLogDir.size() + 1);
static_assert(kReleaseLogPath[kReleaseLogDir.size()] == '/');

// One entry of the release log: the path relative to the release directory, "/" between its
// components, and the digest text of a file, empty for a directory. The texts are views: a
// million-entry log keeps its bytes once, not a million small strings twice over.
struct LogRelease {
  std::string_view Path;
  std::string_view MD5f;
};

// The decoded copies of the texts that a log writes with escapes, which no view of its bytes can
// show. A deque: its strings never move while more are added.
using DecodedTexts = std::deque<std::string>;

// Parses a release log. On success replaces *entries with the entries in file order and returns
// true; their texts view `bytes`, or, for texts written with escapes, strings appended to
// *decoded: both must outlive the entries. On a fault returns false with a sentence for the
// operator in *err and leaves *entries unchanged.
bool ParseReleaseLog(std::string_view bytes, std::vector<LogRelease>* entries,
                     DecodedTexts* decoded, std::string* err);

// ParseReleaseLog without its fast path for the common shape: the reader that judges every text
// the fast path leaves to it, with the same results and fault sentences. ParseReleaseLog is the
// one to call; this is here so that the two can be compared.
bool ParseReleaseLogExactly(std::string_view bytes, std::vector<LogRelease>* entries,
                            DecodedTexts* decoded, std::string* err);

// The up-to-date test: true when `a` and `b` have the same length and the same bytes. White space,
// line ends and the order of keys and entries all count.
bool LogsIdentical(std::string_view a, std::string_view b);

}  // namespace deploy
