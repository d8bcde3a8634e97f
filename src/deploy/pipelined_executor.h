// The executor of a run with "RequestsInFlight" above 1: up to `window` requests outstanding at
// once, over a RequestQueue. The directories are made first, in plan order, several at a time but
// never a directory together with one of its ancestors, so that a log that lists a child before its
// parent fails as it does one request at a time; every file is opened only once every MKDIR has
// been answered. The files then go as PipelinedSends sends them. Lines and failures are committed
// in plan order by a StepReporter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/executor.h"
#include "deploy/pipelined_sends.h"
#include "deploy/removal_steps.h"
#include "deploy/request_queue.h"
#include "deploy/step_report.h"

namespace deploy {

// True when the path `a` is `b` or a directory above it: two directory requests that may not be
// outstanding together.
bool SameOrAncestor(std::string_view a, std::string_view b);

class PipelinedExecutor : public Executor {
 public:
  // `queue` is not owned and must outlive this; `window` is at least 1 (1 makes the requests of
  // the one-at-a-time run, through the queued form). `open_files` bounds the files open at once.
  PipelinedExecutor(RequestQueue& queue, size_t window,
                    OpenFiles open_files = OpenFiles::ForAnnounced(0))
      : queue_(queue), window_(window), open_files_(open_files) {}

  // With a window above 1, the files of `plan` that replace live ones go through StagingDir when
  // the server can move files (PrepareStaging), else in place one at a time (PipelinedSends).
  void Run(Deployment& d, const UploadPlan& plan) override;
  bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
                 std::string_view bytes, RemoteOpen how) override;
  void RunRemovals(Deployment& d, const std::vector<Removal>& removals) override;
  // RemoveStaging, with a window above 1.
  void RemoveStagedCopies(Deployment& d) override;

  // The files open at once, as the run has learnt it.
  const OpenFiles& open_files() const { return open_files_; }

 private:
  // The LSTATs of the directories on the way of `removals`, all answered.
  DirectoriesSeen lookOnTheWay(Deployment& d, const std::vector<Removal>& removals);
  // Makes the directories of steps 0 to `end` - 1.
  void makeDirectories(Deployment& d, const UploadPlan& plan, size_t end, StepReporter& report);

  RequestQueue& queue_;
  size_t window_;
  OpenFiles open_files_;
};

}  // namespace deploy
