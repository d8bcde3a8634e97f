// The removals of PipelinedExecutor: the LSTATs of the directories on the way, then the files'
// REMOVEs, then the directories' RMDIRs, each phase with the window full.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "deploy/pipelined_executor.h"
#include "deploy/removal_steps.h"

namespace deploy {

DirectoriesSeen PipelinedExecutor::lookOnTheWay(Deployment& d,
                                                const std::vector<Removal>& removals) {
  DirectoriesSeen seen;
  std::unordered_map<uint32_t, std::string> looks;
  auto awaitLook = [&] {
    QueuedAnswer answer;
    if (!queue_.NextCompletion(&answer)) return;
    auto at = looks.find(answer.id);
    seen.Record(at->second, answer.error.ok(), answer.is_directory, answer.error);
    looks.erase(at);
  };
  for (std::string& dir : DirectoriesOnTheWay(d, removals)) {
    while (queue_.outstanding() >= window_) awaitLook();
    const uint32_t id = queue_.QueueLstat(dir);
    looks.emplace(id, std::move(dir));
  }
  while (queue_.outstanding() > 0) awaitLook();
  return seen;
}

void PipelinedExecutor::RunRemovals(Deployment& d, const std::vector<Removal>& removals) {
  const DirectoriesSeen seen = lookOnTheWay(d, removals);
  StepReporter report(
      [&](size_t step, const StepEnd& end) { CommitRemoval(d, removals[step], end); });
  std::unordered_map<uint32_t, size_t> pending;  // request id -> removal
  auto awaitOne = [&] {
    QueuedAnswer answer;
    if (!queue_.NextCompletion(&answer)) return;
    auto at = pending.find(answer.id);
    const size_t step = at->second;
    pending.erase(at);
    report.Finished(step, JudgeRemoval(removals[step], answer.error));
  };
  // A directory below another, or the same one, waits for it: the deeper goes first.
  auto related = [&](std::string_view path) {
    return std::any_of(pending.begin(), pending.end(), [&](const auto& p) {
      const std::string_view other = removals[p.second].path;
      return SameOrAncestor(other, path) || SameOrAncestor(path, other);
    });
  };
  for (size_t step = 0; step < removals.size(); ++step) {
    const Removal& removal = removals[step];
    if (std::optional<StepEnd> end = seen.Decide(d, removal)) {
      report.Finished(step, std::move(*end));
      continue;
    }
    // Every file is removed before the first directory.
    const bool first_directory = removal.directory && (step == 0 || !removals[step - 1].directory);
    while (queue_.outstanding() >= window_ || (first_directory && queue_.outstanding() > 0) ||
           (removal.directory && related(removal.path))) {
      awaitOne();
    }
    const std::string path = d.remoteDir + std::string(removal.path);
    pending.emplace(removal.directory ? queue_.QueueRmdir(path) : queue_.QueueRemove(path), step);
  }
  while (queue_.outstanding() > 0) awaitOne();
}

}  // namespace deploy
