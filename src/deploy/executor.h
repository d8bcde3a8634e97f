// How the steps of a run reach the server: one request at a time, each waiting for its answer
// (OneAtATime), or several requests kept on the wire (PipelinedExecutor). Both send the same
// requests for each path and report through the same StepReporter, so the screen and the failure
// list do not depend on which one ran.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deploy/removal_plan.h"
#include "deploy/upload_plan.h"

namespace deploy {

struct Deployment;

// How a remote file is opened for a send: emptied first (Create), or written over (Overwrite).
enum class RemoteOpen { kCreate, kOverwrite };

class Executor {
 public:
  virtual ~Executor() = default;

  // Makes the plan's directories and sends its files (as MakeDirectory and uploadFile in
  // upload_file.h describe each step), committing every step's line and failure in plan order.
  // Returns once every request it made has been answered.
  virtual void Run(Deployment& d, const UploadPlan& plan) = 0;

  // Removes what a release dropped (PlanRemovals' order): first an LSTAT of every directory on
  // the way (DirectoriesOnTheWay), then each removal as DirectoriesSeen::Decide and JudgeRemoval
  // say, every file answered before the first directory, and never a directory together with one
  // below it. Commits every removal's line and failure in plan order (CommitRemoval). Returns once
  // every request it made has been answered.
  virtual void RunRemovals(Deployment& d, const std::vector<Removal>& removals) = 0;

  // Sends `bytes` to the remote path `remote_path`, opened as `how` says, without a line and
  // without a digest check: true once the remote file is closed; on a failure appends its text,
  // which names `path`, and returns false. Returns once every request it made has been answered.
  virtual bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
                         std::string_view bytes, RemoteOpen how) = 0;

  // Removes what a cut run left of the copies that an executor writes before moving them into
  // place (staging.h), once the run's own files are up. One request at a time writes every file in
  // place and sends nothing here.
  virtual void RemoveStagedCopies(Deployment& d) { (void)d; }
};

// The executor of a run without "RequestsInFlight": every request waits for its answer.
Executor& OneAtATime();

}  // namespace deploy
