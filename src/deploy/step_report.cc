#include "deploy/step_report.h"

#include <utility>

#include "deploy/deployment.h"
#include "msg/printable.h"
#include "msg/screens.h"

namespace deploy {

std::string FailureText(const Failure& failure) {
  return failure.what + ": " + msg::PrintableName(failure.path) + "\n   " +
         msg::PrintableName(failure.error);
}

void CommitStep(Deployment& d, bool directory, std::string_view path, const StepEnd& end) {
  if (end.failure) d.errorList.push_back(FailureText(*end.failure));
  if (!end.line) return;
  if (directory) {
    msg::PrintMakeDir(d.out, d.remoteDir + std::string(path));
  } else {
    msg::PrintUloadFile(d.out, path);
  }
}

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
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
       it = waiting_.erase(it)) {
    commit_(next_++, it->second);
  }
}

}  // namespace deploy
