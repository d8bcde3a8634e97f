// The directories of PipelinedExecutor: MKDIRs several at a time, a STAT after each refusal, and
// never two outstanding where one path is the other or above it.
#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/pipelined_executor.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

// How far past the first directory not yet asked for the next ones are looked at. A log lists a
// directory before what it holds, so the first one waiting mostly waits for its parent; the ones
// after it, in other branches, need not. Each look compares paths with those outstanding and
// waiting, so it stays short.
constexpr size_t kLookahead = 32;

// One MKDIR on its way, and the STAT that follows a refusal.
struct DirRequest {
  size_t step;
  std::string_view path;
  std::string remote_path;
  bool stat = false;    // the MKDIR was refused; the STAT's answer decides
  sftp::Error refusal;  // the MKDIR's
};

class DirectoryMaker {
 public:
  DirectoryMaker(Deployment& d, RequestQueue& queue, size_t window, const UploadPlan& plan,
                 StepReporter& report)
      : d_(d), queue_(queue), window_(window), plan_(plan), report_(report) {}

  void Run(size_t end) {
    size_t next = 0;
    while (next < end || !waiting_.empty()) {
      while (next < end && waiting_.size() < kLookahead) take(next++);
      queueReady();
      awaitOne();
    }
    while (queue_.outstanding() > 0) awaitOne();
  }

 private:
  // Refuses a path that leaves the release at once; else the step waits for its turn.
  void take(size_t step) {
    const std::string_view path = plan_[step].Path;
    if (!releaselog::LeavesReleaseDirectory(path)) {
      waiting_.push_back(step);
      return;
    }
    report_.Finished(step, StepEnd{Failure{"make directory", std::string(path),
                                           "path leaves the release directory"},
                                   false});
  }

  // Asks for every waiting directory, in log order, that is neither the same as, above nor below
  // one outstanding or one waiting before it: its answer then does not depend on theirs, so the
  // outcome is the one of log order.
  void queueReady() {
    std::vector<std::string_view> blocked;
    for (const auto& [id, dir] : pending_) blocked.push_back(dir.path);
    for (auto it = waiting_.begin(); it != waiting_.end() && queue_.outstanding() < window_;) {
      const std::string_view path = plan_[*it].Path;
      const bool related = std::any_of(blocked.begin(), blocked.end(), [&](std::string_view b) {
        return SameOrAncestor(b, path) || SameOrAncestor(path, b);
      });
      blocked.push_back(path);
      if (related) {
        ++it;
        continue;
      }
      DirRequest dir{*it, path, d_.remoteDir + std::string(path), false, sftp::Error()};
      const uint32_t id = queue_.QueueMkdir(dir.remote_path);
      pending_.emplace(id, std::move(dir));
      it = waiting_.erase(it);
    }
  }

  void awaitOne() {
    QueuedAnswer answer;
    if (!queue_.NextCompletion(&answer)) return;
    auto at = pending_.find(answer.id);
    DirRequest dir = std::move(at->second);
    pending_.erase(at);
    std::optional<Failure> failure;
    if (!dir.stat) {
      if (answer.error.IsRefused()) {
        // A directory that an earlier release made is refused; only a look tells.
        dir.stat = true;
        dir.refusal = std::move(answer.error);
        const uint32_t id = queue_.QueueStat(dir.remote_path);
        pending_.emplace(id, std::move(dir));
        return;
      }
      if (!answer.error.ok()) {
        failure = Failure{"make directory", std::string(dir.path), answer.error.text()};
      }
    } else if (!answer.error.ok() || !answer.is_directory) {
      failure = Failure{"make directory", std::string(dir.path), dir.refusal.text()};
    }
    report_.Finished(dir.step, StepEnd{std::move(failure), true});
  }

  Deployment& d_;
  RequestQueue& queue_;
  size_t window_;
  const UploadPlan& plan_;
  StepReporter& report_;
  std::deque<size_t> waiting_;  // steps not yet asked for, in log order
  std::unordered_map<uint32_t, DirRequest> pending_;
};

}  // namespace

void PipelinedExecutor::makeDirectories(Deployment& d, const UploadPlan& plan, size_t end,
                                        StepReporter& report) {
  DirectoryMaker(d, queue_, window_, plan, report).Run(end);
}

}  // namespace deploy
