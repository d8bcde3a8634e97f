// What the screen shows of an upload's steps: each directory's line, each file's line once it is
// on the server, and the failure list, always in plan order, whatever order the server answers in.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deploy/upload_plan.h"

namespace deploy {

struct Deployment;

// One entry of the failure list: what failed, on which path, and the error's text.
struct Failure {
  std::string what;  // "upload file", "make directory", ...
  std::string path;
  std::string error;
};

// How one step of a plan ended.
struct StepEnd {
  std::optional<Failure> failure;
  // Whether the step's line is shown: a file's only when it is on the server; a directory's
  // whatever the server answered, but not when the path was refused before any request.
  bool line = true;
  // The failure is a refusal that no later run would make otherwise (a removal whose path leaves
  // the release or passes through a symbolic link): it is listed, but does not keep the log back.
  bool final_refusal = false;
};

// The failure's text in the failure list: "<what>: <path>\n   <error>", the path and the error
// as msg::PrintableName shows them.
std::string FailureText(const Failure& failure);

// Appends the failure of `end`, if any, to d.errorList and prints the line of `end`, if any, for
// the step of the log path `path`: "[dir/]" with remoteDir + path for a directory, "[file]" for a
// file.
void CommitStep(Deployment& d, bool directory, std::string_view path, const StepEnd& end);

// Commits the ends of a plan's steps in plan order. A step that ends before an earlier one waits
// here until every earlier step has ended; the steps waiting are at most those in flight.
class StepReporter {
 public:
  // Commits step `step` of some plan.
  using Commit = std::function<void(size_t step, const StepEnd& end)>;
  explicit StepReporter(Commit commit) : commit_(std::move(commit)) {}
  // For the steps of an upload plan: CommitStep.
  StepReporter(Deployment& d, const UploadPlan& plan);

  // Records the end of `step`, which has not ended before, and commits every step from the
  // first uncommitted one that has ended.
  void Finished(size_t step, StepEnd end);
  // The steps committed so far: 0 to committed() - 1.
  size_t committed() const { return next_; }

 private:
  Commit commit_;
  size_t next_ = 0;
  std::map<size_t, StepEnd> waiting_;
};

}  // namespace deploy
