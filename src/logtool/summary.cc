/*
 * Sums up a walk in one line: the directories and files listed and, when something was left out,
 * how many entries of each kind in brackets.
 */
#include "logtool/summary.h"

#include "logtool/progress.h"

namespace logtool {
namespace {

size_t countOf(const std::vector<LeftOut>& left_out, LeftOutKind kind) {
  size_t count = 0;
  for (const LeftOut& entry : left_out) count += entry.kind == kind ? 1 : 0;
  return count;
}

}  // namespace

std::string TreeSummary(const std::vector<releaselog::LogRelease>& entries,
                        const std::vector<LeftOut>& left_out) {
  size_t directories = 0;
  // An empty digest marks a directory; an empty file still has one and counts as a file.
  for (const releaselog::LogRelease& entry : entries) directories += entry.MD5f.empty() ? 1 : 0;
  std::string text = CountText(directories, "directory", "directories") + ", " +
                     CountText(entries.size() - directories, "file", "files");
  if (left_out.empty()) return text;

  struct Kind {
    LeftOutKind kind;
    const char* one;
    const char* many;
  };
  // The rows set the order in the text, and a kind without a row would not be counted.
  static constexpr Kind kKinds[] = {
      {LeftOutKind::kVersionControl, "version-control directory", "version-control directories"},
      {LeftOutKind::kDesktopFile, "desktop metadata file", "desktop metadata files"},
      {LeftOutKind::kPattern, "matching an exclude pattern", "matching an exclude pattern"},
  };
  // The first kind found opens the bracket and later ones follow a comma: " (left out: 1
  // version-control directory, 2 desktop metadata files)".
  const char* separator = " (left out: ";
  for (const Kind& kind : kKinds) {
    const size_t count = countOf(left_out, kind.kind);
    if (count == 0) continue;
    text += separator + CountText(count, kind.one, kind.many);
    separator = ", ";
  }
  return text + ")";
}

}  // namespace logtool
