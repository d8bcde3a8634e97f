// The release log, archive/logrelease.json: a JSON array with one object per directory or file of
// a release, {"path": ..., "md5f": ...}; an empty "md5f" marks a directory. This unit holds what
// both programs know of it: its place, its entries, the type that owns a log, its reader
// (reader.h) and writer (writer.h), and the rules its paths are held to (path_rules.h).
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace releaselog {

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

// Texts that entries view when no log's bytes hold them as they are: decoded copies of texts
// written with escapes, and the texts of entries made one by one. A deque: its strings never move
// while more are added.
using DecodedTexts = std::deque<std::string>;

// A release log that owns what its entries view: the bytes it was read from and the texts kept
// for it. Neither copied nor moved, since a short text stored inside a string moves with it and
// would leave the views behind; callers hold one where the entries are needed and pass pointers.
class ReleaseLog {
 public:
  ReleaseLog() = default;
  ReleaseLog(const ReleaseLog&) = delete;
  ReleaseLog& operator=(const ReleaseLog&) = delete;

  // Takes `bytes` as the log's own (a moved-in string keeps its buffer: a large log is not
  // copied) and reads its entries by the reader's rules. On a fault returns false with the
  // reader's sentence in *err and leaves the log empty, its memory given back.
  bool Read(std::string bytes, std::string* err);

  // Appends an entry whose texts the log keeps itself: how a log is built from a tree.
  void Append(std::string path, std::string md5f);

  // Empties the log and gives its memory back.
  void Clear();

  // The bytes the log was read from; empty for a log built by Append.
  std::string_view bytes() const { return bytes_; }
  const std::vector<LogRelease>& entries() const { return entries_; }

 private:
  std::string bytes_;
  DecodedTexts texts_;
  std::vector<LogRelease> entries_;
};

// The up-to-date test: true when `a` and `b` have the same length and the same bytes. White space,
// line ends and the order of keys and entries all count.
bool LogsIdentical(std::string_view a, std::string_view b);

}  // namespace releaselog
