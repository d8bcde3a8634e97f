// Entries as pairs of owned texts, so that the tests compare and print them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "releaselog/release_log.h"

namespace releaselog {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline Entries AsPairs(const std::vector<LogRelease>& entries) {
  Entries pairs;
  for (const LogRelease& e : entries) pairs.emplace_back(std::string(e.Path), std::string(e.MD5f));
  return pairs;
}

}  // namespace releaselog
