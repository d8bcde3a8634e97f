// The steps of removing what a release dropped, shared by both executors: the look at the
// directories on the way (no symbolic link is followed), the judgement of each answer, and the
// lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/removal_plan.h"
#include "deploy/step_report.h"
#include "sftp/error.h"

namespace deploy {

// The remote paths of the directories above the removals that may be touched (remoteDir + each
// proper prefix of a path, the remote directory itself not included), and of each directory to be
// removed, each once, in the order they first appear, the shallower first. Each is looked at with
// LSTAT before anything is removed.
std::vector<std::string> DirectoriesOnTheWay(const Deployment& d,
                                             const std::vector<Removal>& removals);

// What the LSTATs of the directories on the way found.
class DirectoriesSeen {
 public:
  // Records the answer to the LSTAT of `remote_path`: `ok` with whether it is a directory itself,
  // or the error.
  void Record(const std::string& remote_path, bool ok, bool is_directory, const sftp::Error& err);
  // How `removal` ends without a request of its own: refused when its path leaves the release
  // directory or a directory on its way is none (a symbolic link, a file), both final refusals, or
  // could not be looked at; removed already when a directory on its way, or the directory itself,
  // is missing; passed over, with no line and no failure, when a directory to remove is none on
  // the server (a symbolic link, which is not followed, or a file). nullopt: its REMOVE or RMDIR
  // is to be made.
  std::optional<StepEnd> Decide(const Deployment& d, const Removal& removal) const;

 private:
  struct Seen {
    bool directory = false;
    bool missing = false;
    std::string error;  // why it could not be looked at
  };
  std::map<std::string, Seen> seen_;
};

// How a removal ends from its REMOVE's or RMDIR's answer. "No such file" counts as removed. A file
// the server refuses to remove is a failure; a directory it refuses is passed over, with no line
// and no failure, since it may hold what no log lists. A broken session is a failure for both.
StepEnd JudgeRemoval(const Removal& removal, const sftp::Error& err);

// Shows the end of `removal`: its failure in d.errorList, its line " [del ] path" or " [del/]
// remoteDir + path".
void CommitRemoval(Deployment& d, const Removal& removal, const StepEnd& end);

}  // namespace deploy
