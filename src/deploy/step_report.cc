/*
 * Turns the ends of steps into screen lines and failure entries, in step order. Ends may reach
 * StepReporter::Finished in any order; those that come early are held in waiting_ until their
 * turn, then go to commit_, which for an upload plan calls CommitStep. A failure is recorded
 * before the line is printed, and neither depends on the other. ProgressReport separately keeps a
 * single line for the file being shown.
 */
#include "deploy/step_report.h"

#include <utility>

#include "deploy/deployment.h"
#include "deploy/removal_plan.h"
#include "msg/printable.h"
#include "msg/screens.h"

namespace deploy {

std::string FailureText(const Failure& failure) {
  return failure.what + ": " + msg::PrintableName(failure.path) + "\n   " +
         msg::PrintableName(failure.error);
}

void AddFailure(Deployment& d, const Failure& failure, bool final_refusal) {
  d.errorList.push_back(FailureText(failure));
  if (final_refusal) ++d.finalRefusals;
}

void CommitStep(Deployment& d, bool directory, std::string_view path, const StepEnd& end) {
  if (end.failure) AddFailure(d, *end.failure, end.final_refusal);
  if (!end.line) return;
  if (directory) {
    msg::PrintMakeDir(d.out, d.remoteDir + std::string(path));
  } else {
    msg::PrintUloadFile(d.out, path);
  }
}

void CommitRemoval(Deployment& d, const Removal& removal, const StepEnd& end) {
  if (end.failure) AddFailure(d, *end.failure, end.final_refusal);
  if (!end.line) return;
  if (removal.directory) {
    msg::PrintRemoveDir(d.out, d.remoteDir + std::string(removal.path));
  } else {
    msg::PrintRemoveFile(d.out, removal.path);
  }
}

void ReportLogSent(Deployment& d) { msg::PrintUloadFile(d.out, releaselog::kReleaseLogPath); }

void ProgressReport::Show(const void* key, std::string_view path, uint64_t size, uint64_t sent) {
  if (key != key_) {
    line_.reset();
    line_.emplace(d_.out, d_.clock, path, size);
    key_ = key;
    sent_ = 0;
  }
  // The line moves with the bytes answered, not with every other answer.
  if (sent == sent_) return;
  sent_ = sent;
  line_->Sent(sent);
}

// Null stands for no file, so the next Show starts a new line even for the file just cleared.
void ProgressReport::Clear() {
  line_.reset();
  key_ = nullptr;
}

// The callback keeps references to d and plan, so both must outlive the reporter.
StepReporter::StepReporter(Deployment& d, const UploadPlan& plan)
    : commit_([&d, &plan](size_t step, const StepEnd& end) {
        CommitStep(d, plan.IsDirectory(step), plan[step].Path, end);
      }) {}

void StepReporter::Finished(size_t step, StepEnd end) {
  if (step != next_) {
    waiting_.emplace(step, std::move(end));
    return;
  }
  commit_(next_++, end);
  // The map is sorted by step, so the loop stops at the first gap: ends arriving as 2, 1, 0 are
  // all committed by the call for 0, as 0, 1, 2.
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
       it = waiting_.erase(it)) {
    commit_(next_++, it->second);
  }
}

}  // namespace deploy
