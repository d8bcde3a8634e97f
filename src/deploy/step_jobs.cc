// The jobs of one request or two: a directory to make, a directory on the way of the removals to
// look at, a removal.
#include <utility>

#include "deploy/deployment.h"
#include "deploy/job.h"
#include "msg/failure_texts.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

// MKDIR; after a refusal, a STAT decides: a directory that an earlier release made is no failure.
// A MKDIR sent right behind its parent's and refused as "no such file" before the parent's answer
// came is sent again once it has: a server that carried the two out of order refused it.
class MakeDirectory : public Job {
 public:
  MakeDirectory(size_t step, std::string_view path, std::function<bool()> ancestor_under_way)
      : Job(step), path_(path), ancestor_under_way_(std::move(ancestor_under_way)) {}

  void Feed(Engine& e) override {
    if (waits_for_parent_ && !ancestor_under_way_()) {
      waits_for_parent_ = false;
      asked_.kind = kMkdir;
      e.queue.QueueMkdir(e.d.remoteDir + std::string(path_), asked_.tag());
      return;
    }
    if (asked_.job != nullptr) return;
    if (releaselog::LeavesReleaseDirectory(path_)) {
      End(StepEnd{Failure{msg::kFailMakeDirectory, std::string(path_), msg::kPathLeavesRelease},
                  false});
      return;
    }
    asked_.job = this;
    asked_.kind = kMkdir;
    e.queue.QueueMkdir(e.d.remoteDir + std::string(path_), asked_.tag());
  }

  void Answer(Engine& e, QueuedAnswer& answer, const Asked& asked) override {
    if (asked.kind == kMkdir) {
      if (answer.error.IsNotFound() && !sent_again_ && ancestor_under_way_ &&
          ancestor_under_way_()) {
        sent_again_ = waits_for_parent_ = true;
        return;
      }
      if (answer.error.IsRefused()) {
        // A server refuses MKDIR of a directory that is there: only a look tells. A broken
        // session could not answer that anyway.
        refusal_ = std::move(answer.error);
        asked_.kind = kStat;
        e.queue.QueueStat(e.d.remoteDir + std::string(path_), asked_.tag());
        return;
      }
      if (!answer.error.ok()) {
        End(StepEnd{Failure{msg::kFailMakeDirectory, std::string(path_), answer.error.text()}});
        return;
      }
      End(StepEnd{});
      return;
    }
    // Anything but a directory at the path is a failure, so that the log is withheld and the
    // next run tries again.
    if (!answer.error.ok() || !answer.is_directory) {
      End(StepEnd{Failure{msg::kFailMakeDirectory, std::string(path_), refusal_.text()}});
      return;
    }
    End(StepEnd{});
  }

 private:
  enum { kMkdir, kStat };
  std::string_view path_;
  std::function<bool()> ancestor_under_way_;
  bool waits_for_parent_ = false;
  bool sent_again_ = false;
  Asked asked_;
  sftp::Error refusal_;
};

class Look : public Job {
 public:
  Look(size_t step, std::string remote_path, DirectoriesSeen& seen)
      : Job(step), remote_path_(std::move(remote_path)), seen_(seen) {}

  void Feed(Engine& e) override {
    if (asked_.job != nullptr) return;
    asked_.job = this;
    e.queue.QueueLstat(remote_path_, asked_.tag());
  }
  void Answer(Engine&, QueuedAnswer& answer, const Asked&) override {
    seen_.Record(remote_path_, answer.error.ok(), answer.is_directory, answer.error);
    End(StepEnd{std::nullopt, false});
  }

 private:
  std::string remote_path_;
  DirectoriesSeen& seen_;
  Asked asked_;
};

class Remove : public Job {
 public:
  Remove(size_t step, const Removal& removal, const DirectoriesSeen& seen)
      : Job(step), removal_(removal), seen_(seen) {}

  void Feed(Engine& e) override {
    if (asked_.job != nullptr) return;
    if (std::optional<StepEnd> end = seen_.Decide(e.d, removal_)) {
      End(std::move(*end));
      return;
    }
    asked_.job = this;
    const std::string path = e.d.remoteDir + std::string(removal_.path);
    if (removal_.directory) {
      e.queue.QueueRmdir(path, asked_.tag());
    } else {
      e.queue.QueueRemove(path, asked_.tag());
    }
  }
  void Answer(Engine&, QueuedAnswer& answer, const Asked&) override {
    End(JudgeRemoval(removal_, answer.error));
  }

 private:
  const Removal& removal_;
  const DirectoriesSeen& seen_;
  Asked asked_;
};

}  // namespace

std::unique_ptr<Job> MakeDirectoryJob(const UploadPlan& plan, size_t step,
                                      std::function<bool()> ancestor_under_way) {
  return std::make_unique<MakeDirectory>(step, plan[step].Path, std::move(ancestor_under_way));
}

std::unique_ptr<Job> LookJob(size_t step, std::string remote_path, DirectoriesSeen& seen) {
  return std::make_unique<Look>(step, std::move(remote_path), seen);
}

std::unique_ptr<Job> RemovalJob(size_t step, const Removal& removal, const DirectoriesSeen& seen) {
  return std::make_unique<Remove>(step, removal, seen);
}

}  // namespace deploy
