// What a synchronisation with "DeleteRemoved" takes off the server, and how: the entries of the
// server's release log whose paths the new release's log does not list, the look at the
// directories on the way (no symbolic link is followed), the order of the requests
// (RemovalOrder), and the judgement of each answer.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/plan.h"
#include "deploy/step_report.h"
#include "releaselog/release_log.h"
#include "sftp/error.h"

namespace deploy {

struct Deployment;

// One path to remove, as the server's log writes it (a view into that log).
struct Removal {
  std::string_view path;
  bool directory = false;
};

// The removals, in the order they are made: every file first, in the server log's order; then
// every directory, the deepest first (server log order among equals), so that a directory comes
// after everything the logs put below it. A path the server's log repeats is removed once.
std::vector<Removal> PlanRemovals(const std::vector<releaselog::LogRelease>& localLogData,
                                  const std::vector<releaselog::LogRelease>& remoteLogData);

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

// The order of the removals: steps 0 to looks - 1 are the LSTATs of DirectoriesOnTheWay, each may
// go at any time; then step looks + i is removals[i], none before every look has ended; every file
// ends before the first directory goes, and no directory goes together with one that is the same,
// above or below it, so that the deeper is removed first.
class RemovalOrder : public Plan {
 public:
  // `removals` must outlive this.
  RemovalOrder(size_t looks, const std::vector<Removal>& removals)
      : looks_(looks), removals_(removals) {}

  std::optional<size_t> FindWork() override;
  void StepFinished(size_t step) override;
  bool Done() const override { return next_ == looks_ + removals_.size() && under_way_.empty(); }

 private:
  size_t looks_;
  const std::vector<Removal>& removals_;
  size_t next_ = 0;
  std::set<size_t> under_way_;
};

}  // namespace deploy
