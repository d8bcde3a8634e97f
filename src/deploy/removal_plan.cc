/*
 * Works out what to take off the server, in which order, and how each removal ends. The planned
 * list feeds both the LSTAT paths and the order, which hands out looks first and removals after
 * them as step numbers. Each look's answer is recorded; the recorded looks then end a removal
 * early or let its request go, and that request's answer is judged last. Every look must be
 * recorded before the first removal is decided.
 */
#include "deploy/removal_plan.h"

#include <algorithm>
#include <unordered_set>

#include "deploy/deployment.h"
#include "deploy/upload_plan.h"
#include "lib/check.h"
#include "msg/failure_texts.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

const char* whatFails(const Removal& removal) {
  return removal.directory ? msg::kFailRemoveRemoteDirectory : msg::kFailRemoveRemoteFile;
}

StepEnd refused(const Removal& removal, std::string why, bool final_refusal) {
  return StepEnd{Failure{whatFails(removal), std::string(removal.path), std::move(why)}, false,
                 final_refusal};
}

}  // namespace

std::vector<Removal> PlanRemovals(const std::vector<releaselog::LogRelease>& localLogData,
                                  const std::vector<releaselog::LogRelease>& remoteLogData) {
  std::unordered_set<std::string_view> listed;
  listed.reserve(localLogData.size());
  for (const releaselog::LogRelease& e : localLogData) listed.insert(e.Path);
  std::vector<Removal> files, dirs;
  // Keeps a repeated path from being planned twice: its first entry in the server's log decides
  // whether it goes as a file or, with an empty MD5f, as a directory.
  std::unordered_set<std::string_view> planned;
  for (const releaselog::LogRelease& e : remoteLogData) {
    if (listed.count(e.Path) || !planned.insert(e.Path).second) continue;
    (e.MD5f.empty() ? dirs : files).push_back(Removal{e.Path, e.MD5f.empty()});
  }
  // Depth is the number of slashes: "a", "a/b/c", "a/b" count 0, 2, 1 and so are sorted to
  // "a/b/c", "a/b", "a". An RMDIR needs an empty directory, so the deeper ones must go first.
  auto depth = [](std::string_view path) { return std::count(path.begin(), path.end(), '/'); };
  std::stable_sort(dirs.begin(), dirs.end(), [&](const Removal& a, const Removal& b) {
    return depth(a.path) > depth(b.path);
  });
  files.insert(files.end(), dirs.begin(), dirs.end());
  return files;
}

std::vector<std::string> DirectoriesOnTheWay(const Deployment& d,
                                             const std::vector<Removal>& removals) {
  std::vector<std::string> dirs;
  std::set<std::string_view> listed;
  for (const Removal& removal : removals) {
    // Needs no look, since Decide refuses such a path before it reads any.
    if (releaselog::LeavesReleaseDirectory(removal.path)) continue;
    // For "a/b/c.txt" the slashes at 1 and 3 give "a" and "a/b"; a later "a/b/d.txt" adds nothing.
    for (size_t slash = removal.path.find('/'); slash != std::string_view::npos;
         slash = removal.path.find('/', slash + 1)) {
      if (listed.insert(removal.path.substr(0, slash)).second) {
        dirs.push_back(d.remoteDir + std::string(removal.path.substr(0, slash)));
      }
    }
    if (removal.directory && listed.insert(removal.path).second) {
      dirs.push_back(d.remoteDir + std::string(removal.path));
    }
  }
  return dirs;
}

void DirectoriesSeen::Record(const std::string& remote_path, bool ok, bool is_directory,
                             const sftp::Error& err) {
  Seen& seen = seen_[remote_path];
  // With `directory` and `missing` both false and `error` empty, the path exists but is something
  // other than a directory.
  seen.directory = ok && is_directory;
  seen.missing = !ok && err.IsNotFound();
  if (!ok && !seen.missing) seen.error = err.text();
}

std::optional<StepEnd> DirectoriesSeen::Decide(const Deployment& d, const Removal& removal) const {
  if (releaselog::LeavesReleaseDirectory(removal.path)) {
    return refused(removal, msg::kPathLeavesRelease, true);
  }
  for (size_t slash = removal.path.find('/'); slash != std::string_view::npos;
       slash = removal.path.find('/', slash + 1)) {
    const std::string dir(removal.path.substr(0, slash));
    // at() throws for a path that was never recorded, so each path from DirectoriesOnTheWay needs
    // its Record first.
    const Seen& seen = seen_.at(d.remoteDir + dir);
    if (seen.directory) continue;
    if (seen.missing) return StepEnd{std::nullopt, true};
    if (!seen.error.empty()) return refused(removal, seen.error, false);
    return refused(removal, msg::NoDirectoryOnTheWay(dir), true);
  }
  if (!removal.directory) return std::nullopt;
  auto itself = seen_.find(d.remoteDir + std::string(removal.path));
  QV_CHECK(itself != seen_.end(), "every directory to remove was looked at");
  const Seen& seen = itself->second;
  if (seen.missing) return StepEnd{std::nullopt, true};
  // RMDIR on a symbolic link is refused as "no such file" by some servers, which would read as
  // removed: a link, or a file, where the log had a directory is left as it is, like a directory
  // that holds what no log lists.
  if (seen.error.empty() && !seen.directory) return StepEnd{std::nullopt, false};
  // Also reached when the look at the directory itself failed with another error: the RMDIR is
  // still tried, and JudgeRemoval decides from its answer.
  return std::nullopt;
}

StepEnd JudgeRemoval(const Removal& removal, const sftp::Error& err) {
  if (err.ok() || err.IsNotFound()) return StepEnd{std::nullopt, true};
  if (removal.directory && err.IsRefused()) return StepEnd{std::nullopt, false};
  return StepEnd{Failure{whatFails(removal), std::string(removal.path), err.text()}, false};
}

// Gives steps strictly in number order and never skips a blocked one. With 2 looks and 3 removals,
// steps 0 and 1 are looks and step 3 is removals_[1]. An empty result means either that nothing is
// left to give or that a running step must finish first; Done() tells the two apart.
std::optional<size_t> RemovalOrder::FindWork() {
  if (next_ == looks_ + removals_.size()) return std::nullopt;
  if (next_ >= looks_) {
    // The removals wait for every look, since each is decided from what the looks found.
    if (!under_way_.empty() && *under_way_.begin() < looks_) return std::nullopt;
    const Removal& removal = removals_[next_ - looks_];
    if (removal.directory) {
      // Only removals are under way here, as the check above returned for any look, so `step -
      // looks_` cannot wrap below zero.
      for (size_t step : under_way_) {
        const Removal& other = removals_[step - looks_];
        // Every file is removed before the first directory.
        if (!other.directory) return std::nullopt;
        if (SameOrAncestor(other.path, removal.path) ||
            SameOrAncestor(removal.path, other.path)) {
          return std::nullopt;
        }
      }
    }
  }
  under_way_.insert(next_);
  return next_++;
}

void RemovalOrder::StepFinished(size_t step) {
  // Frees whatever waited for this step, so FindWork may now give a step it held back.
  const size_t erased = under_way_.erase(step);
  QV_CHECK(erased == 1, "a removal ends once, after it was given");
  (void)erased;
}

}  // namespace deploy
