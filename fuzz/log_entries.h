// Release-log entries in the fuzz targets' checks: compared field by field and shown in a failure.
#pragma once

#include <string>
#include <vector>

#include "releaselog/release_log.h"

namespace qvfuzz {

// The entries as one line, "[(path|md5f)(path|md5f)]".
inline std::string ShowEntries(const std::vector<releaselog::LogRelease>& entries) {
  std::string s = "[";
  for (const releaselog::LogRelease& e : entries) {
    s += "(" + std::string(e.Path) + "|" + std::string(e.MD5f) + ")";
  }
  return s + "]";
}

// True when both lists hold the same paths and digests in the same order.
inline bool SameEntries(const std::vector<releaselog::LogRelease>& a,
                        const std::vector<releaselog::LogRelease>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Path != b[i].Path || a[i].MD5f != b[i].MD5f) return false;
  }
  return true;
}

}  // namespace qvfuzz
