/*
 * Carries one removal from the looks on its way to its entry in the run's report. The answers to
 * the LSTATs are stored by full remote path; a removal is then either ended from them or sent to
 * the server and judged by its answer. Both ways yield a StepEnd, which CommitRemoval turns into
 * changes of the Deployment, the only place here that writes to it.
 */
#include "deploy/removal_steps.h"

#include <cassert>
#include <set>
#include <string_view>

#include "msg/screens.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

const char* whatFails(const Removal& removal) {
  return removal.directory ? "remove remote directory" : "remove remote file";
}

StepEnd refused(const Removal& removal, std::string why, bool final_refusal) {
  return StepEnd{Failure{whatFails(removal), std::string(removal.path), std::move(why)}, false,
                 final_refusal};
}

}  // namespace

std::vector<std::string> DirectoriesOnTheWay(const Deployment& d,
                                             const std::vector<Removal>& removals) {
  std::vector<std::string> dirs;
  // Shared by all removals, so a directory above several of them is looked at once. It holds views
  // into the removals' paths and copies nothing.
  std::set<std::string_view> listed;
  for (const Removal& removal : removals) {
    if (releaselog::LeavesReleaseDirectory(removal.path)) continue;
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
  // The key is the full remote path, remoteDir included, which must match the string that Decide
  // builds.
  Seen& seen = seen_[remote_path];
  seen.directory = ok && is_directory;
  seen.missing = !ok && err.IsNotFound();
  if (!ok && !seen.missing) seen.error = err.text();
}

std::optional<StepEnd> DirectoriesSeen::Decide(const Deployment& d, const Removal& removal) const {
  if (releaselog::LeavesReleaseDirectory(removal.path)) {
    return refused(removal, "path leaves the release directory", true);
  }
  // Goes from the top down, and the first directory that is not plainly there settles the removal.
  // For "a/b/c.txt" with "a" missing, "a/b" is not consulted.
  for (size_t slash = removal.path.find('/'); slash != std::string_view::npos;
       slash = removal.path.find('/', slash + 1)) {
    const std::string dir(removal.path.substr(0, slash));
    const Seen& seen = seen_.at(d.remoteDir + dir);
    if (seen.directory) continue;
    if (seen.missing) return StepEnd{std::nullopt, true};
    // Not final, unlike the refusal below: the look failed, so what is there remains unknown.
    if (!seen.error.empty()) return refused(removal, seen.error, false);
    return refused(removal,
                   "\"" + dir +
                       "\" on the server is no directory (a symbolic link is "
                       "not followed); nothing below it is removed",
                   true);
  }
  // A file gets no look of its own; a missing one shows in the answer to its REMOVE.
  if (!removal.directory) return std::nullopt;
  auto itself = seen_.find(d.remoteDir + std::string(removal.path));
  assert(itself != seen_.end() && "every directory to remove was looked at");
  const Seen& seen = itself->second;
  if (seen.missing) return StepEnd{std::nullopt, true};
  // RMDIR on a symbolic link is refused as "no such file" by some servers, which would read as
  // removed: a link, or a file, where the log had a directory is left as it is, like a directory
  // that holds what no log lists.
  if (seen.error.empty() && !seen.directory) return StepEnd{std::nullopt, false};
  return std::nullopt;
}

StepEnd JudgeRemoval(const Removal& removal, const sftp::Error& err) {
  // Tested before the refusal below, so that a directory already gone gets its line instead of
  // being passed over.
  if (err.ok() || err.IsNotFound()) return StepEnd{std::nullopt, true};
  if (removal.directory && err.IsRefused()) return StepEnd{std::nullopt, false};
  return StepEnd{Failure{whatFails(removal), std::string(removal.path), err.text()}, false};
}

void CommitRemoval(Deployment& d, const Removal& removal, const StepEnd& end) {
  if (end.failure) d.errorList.push_back(FailureText(*end.failure));
  // Counts only failures that Decide marked final; those from JudgeRemoval do not set the mark.
  if (end.failure && end.final_refusal) ++d.finalRefusals;
  // A directory passed over has neither failure nor line, so it leaves no trace in the report.
  if (!end.line) return;
  if (removal.directory) {
    msg::PrintRemoveDir(d.out, d.remoteDir + std::string(removal.path));
  } else {
    msg::PrintRemoveFile(d.out, removal.path);
  }
}

}  // namespace deploy
