// What the screen shows of a run's steps, and the one place that shows it: each directory's line,
// each file's line once it is on the server, each removal's, the log's, the progress line of the
// file the screen waits for, and the failure list, always in plan order, whatever order the server
// answers in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deploy/upload_plan.h"
#include "msg/progress.h"

namespace deploy {

struct Deployment;
struct Removal;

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

// Appends `failure` to d.errorList; a final refusal is counted in d.finalRefusals.
void AddFailure(Deployment& d, const Failure& failure, bool final_refusal = false);

// Appends the failure of `end`, if any, to d.errorList and prints the line of `end`, if any, for
// the step of the log path `path`: "[dir/]" with remoteDir + path for a directory, "[file]" for a
// file.
void CommitStep(Deployment& d, bool directory, std::string_view path, const StepEnd& end);

// Shows the end of `removal`: its failure in d.errorList, its line " [del ] path" or " [del/]
// remoteDir + path".
void CommitRemoval(Deployment& d, const Removal& removal, const StepEnd& end);

// The line of the release log, once it is in place on the server.
void ReportLogSent(Deployment& d);

// The progress line of the file the screen waits for: one file's at a time, redrawn as its bytes
// are answered and erased when another file takes its place or Clear() is called.
class ProgressReport {
 public:
  explicit ProgressReport(Deployment& d) : d_(d) {}
  // `sent` of `size` bytes of the file `key` (any value that tells files apart), of the log path
  // `path`, are on the server. A size of 0 shows nothing.
  void Show(const void* key, std::string_view path, uint64_t size, uint64_t sent);
  void Clear();
  // Clear(), when the line is the file `key`'s.
  void ClearIf(const void* key) {
    if (key == key_) Clear();
  }

 private:
  Deployment& d_;
  const void* key_ = nullptr;
  uint64_t sent_ = 0;
  std::optional<msg::UploadProgress> line_;
};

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
