#include "deploy/removal_plan.h"

#include <algorithm>
#include <unordered_set>

namespace deploy {

std::vector<Removal> PlanRemovals(const std::vector<releaselog::LogRelease>& localLogData,
                                  const std::vector<releaselog::LogRelease>& remoteLogData) {
  std::unordered_set<std::string_view> listed;
  listed.reserve(localLogData.size());
  for (const releaselog::LogRelease& e : localLogData) listed.insert(e.Path);
  std::vector<Removal> files, dirs;
  std::unordered_set<std::string_view> planned;
  for (const releaselog::LogRelease& e : remoteLogData) {
    if (listed.count(e.Path) || !planned.insert(e.Path).second) continue;
    (e.MD5f.empty() ? dirs : files).push_back(Removal{e.Path, e.MD5f.empty()});
  }
  auto depth = [](std::string_view path) { return std::count(path.begin(), path.end(), '/'); };
  std::stable_sort(dirs.begin(), dirs.end(), [&](const Removal& a, const Removal& b) {
    return depth(a.path) > depth(b.path);
  });
  files.insert(files.end(), dirs.begin(), dirs.end());
  return files;
}

}  // namespace deploy
