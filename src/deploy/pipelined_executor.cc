/*
 * Uploads a plan in two phases over one request queue: the leading directories first, then
 * everything after them as files through PipelinedSends, which calls back to prepare each file and
 * to report its end. SendBytes sends a single file from memory the same way, as a run of one job.
 */
#include "deploy/pipelined_executor.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/pipelined_sends.h"
#include "deploy/staging.h"
#include "deploy/step_report.h"
#include "deploy/upload_file.h"

namespace deploy {

// The "/" check keeps siblings apart: "a/b" is above "a/b/c" but not above "a/bc", which merely
// starts with the same characters.
bool SameOrAncestor(std::string_view a, std::string_view b) {
  return b.size() >= a.size() && b.compare(0, a.size(), a) == 0 &&
         (b.size() == a.size() || b[a.size()] == '/');
}

void PipelinedExecutor::Run(Deployment& d, const UploadPlan& plan) {
  StepReporter report(d, plan);
  // Jobs count from the first file: with 3 leading directories, job 0 is step 3. A directory
  // listed after a file would be sent as a file.
  size_t dirs = 0;
  while (dirs < plan.size() && plan.IsDirectory(dirs)) ++dirs;
  makeDirectories(d, plan, dirs, report);

  // Only a window above 1 changes what the server is asked; a window of 1 sends what one request
  // at a time sends.
  std::optional<FileOwner> staging;
  if (window_ > 1 && plan.ReplacesAny() && d.remote.HasPosixRename()) staging = PrepareStaging(d);
  PipelinedSends sends(d, queue_, window_, open_files_, staging);
  // May run twice for one job, when a staged copy cannot be moved and the file restarts in place,
  // so it reopens the local file from its beginning.
  auto prepare = [&](size_t job, FileSend* send) -> std::optional<Failure> {
    const size_t step = dirs + job;
    send->path = std::string(plan[step].Path);
    send->replaces_live = window_ > 1 && plan.Replaces(step);
    if (std::optional<Failure> failure = OpenLocalFile(d, send->path, &send->local)) {
      return failure;
    }
    send->remote_path = d.remoteDir + send->path;
    send->expected = ExpectedDigestOf(plan[step].MD5f);
    send->progress_size = ProgressSize(d, *send->local);
    return std::nullopt;
  };
  auto done = [&](size_t job, std::optional<Failure> failure) {
    const bool sent = !failure;
    report.Finished(dirs + job, StepEnd{std::move(failure), sent});
  };
  sends.Run(plan.size() - dirs, prepare, done);
}

void PipelinedExecutor::RemoveStagedCopies(Deployment& d) {
  // A window of 1 stages nothing, so it spends no request here.
  if (window_ > 1) RemoveStaging(d);
}

bool PipelinedExecutor::SendBytes(Deployment& d, const std::string& path,
                                  const std::string& remote_path, std::string_view bytes,
                                  RemoteOpen how) {
  PipelinedSends sends(d, queue_, window_, open_files_);
  std::optional<Failure> result;
  auto prepare = [&](size_t, FileSend* send) -> std::optional<Failure> {
    send->path = path;
    send->remote_path = remote_path;
    send->how = how;
    send->from_bytes = true;
    send->bytes = bytes;
    send->progress_size = d.out.ShowsStatus() ? bytes.size() : 0;
    return std::nullopt;
  };
  sends.Run(1, prepare, [&](size_t, std::optional<Failure> failure) { result = failure; });
  // No StepReporter commits this send, so its failure is recorded here.
  if (result) d.errorList.push_back(FailureText(*result));
  return !result;
}

}  // namespace deploy
