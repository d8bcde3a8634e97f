// The executor that makes one request at a time and waits for each answer: every step runs to its
// end before the next one starts, and is committed as it ends.
#include "deploy/deployment.h"
#include "deploy/executor.h"
#include "deploy/removal_steps.h"
#include "deploy/upload_file.h"

namespace deploy {
namespace {

class OneAtATimeExecutor : public Executor {
 public:
  void Run(Deployment& d, const UploadPlan& plan) override {
    StepReporter report(d, plan);
    for (size_t step = 0; step < plan.size(); ++step) {
      const std::string path(plan[step].Path);
      report.Finished(step, plan.IsDirectory(step) ? MakeDirectoryStep(d, path)
                                                   : SendFileStep(d, path, plan[step].MD5f));
    }
  }

  void RunRemovals(Deployment& d, const std::vector<Removal>& removals) override {
    DirectoriesSeen seen;
    for (const std::string& dir : DirectoriesOnTheWay(d, removals)) {
      bool is_directory = false;
      sftp::Error err;
      const bool ok = d.remote.Lstat(dir, &is_directory, &err);
      seen.Record(dir, ok, is_directory, err);
    }
    for (const Removal& removal : removals) {
      std::optional<StepEnd> end = seen.Decide(d, removal);
      if (!end) {
        const std::string path = d.remoteDir + std::string(removal.path);
        sftp::Error err;
        if (removal.directory) {
          d.remote.Rmdir(path, &err);
        } else {
          d.remote.Remove(path, &err);
        }
        end = JudgeRemoval(removal, err);
      }
      CommitRemoval(d, removal, *end);
    }
  }

  bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
                 std::string_view bytes, RemoteOpen how) override {
    return deploy::SendBytes(d, path, remote_path, bytes, how);
  }
};

}  // namespace

Executor& OneAtATime() {
  static OneAtATimeExecutor executor;
  return executor;
}

}  // namespace deploy
