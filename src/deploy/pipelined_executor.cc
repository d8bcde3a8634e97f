#include "deploy/pipelined_executor.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deploy/deployment.h"
#include "deploy/pipelined_sends.h"
#include "deploy/step_report.h"
#include "deploy/upload_file.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

// One MKDIR on its way, and the STAT that follows a refusal.
struct DirRequest {
  size_t step;
  std::string_view path;
  std::string remote_path;
  bool stat = false;    // the MKDIR was refused; the STAT's answer decides
  sftp::Error refusal;  // the MKDIR's
};

}  // namespace

bool SameOrAncestor(std::string_view a, std::string_view b) {
  return b.size() >= a.size() && b.compare(0, a.size(), a) == 0 &&
         (b.size() == a.size() || b[a.size()] == '/');
}

void PipelinedExecutor::makeDirectories(Deployment& d, const UploadPlan& plan, size_t end,
                                        StepReporter& report) {
  std::unordered_map<uint32_t, DirRequest> pending;
  auto related = [&](std::string_view path) {
    return std::any_of(pending.begin(), pending.end(), [&](const auto& p) {
      return SameOrAncestor(p.second.path, path) || SameOrAncestor(path, p.second.path);
    });
  };
  auto awaitOne = [&] {
    QueuedAnswer answer;
    if (!queue_.NextCompletion(&answer)) return;
    auto at = pending.find(answer.id);
    DirRequest dir = std::move(at->second);
    pending.erase(at);
    std::optional<Failure> failure;
    if (!dir.stat) {
      if (answer.error.IsRefused()) {
        // A directory that an earlier release made is refused; only a look tells.
        dir.stat = true;
        dir.refusal = std::move(answer.error);
        const uint32_t id = queue_.QueueStat(dir.remote_path);
        pending.emplace(id, std::move(dir));
        return;
      }
      if (!answer.error.ok())
        failure = Failure{"make directory", std::string(dir.path), answer.error.text()};
    } else if (!answer.error.ok() || !answer.is_directory) {
      failure = Failure{"make directory", std::string(dir.path), dir.refusal.text()};
    }
    report.Finished(dir.step, StepEnd{std::move(failure), true});
  };

  for (size_t step = 0; step < end; ++step) {
    const std::string_view path = plan[step].Path;
    if (releaselog::LeavesReleaseDirectory(path)) {
      report.Finished(step, StepEnd{Failure{"make directory", std::string(path),
                                            "path leaves the release directory"},
                                    false});
      continue;
    }
    while (queue_.outstanding() >= window_ || related(path)) awaitOne();
    DirRequest dir{step, path, d.remoteDir + std::string(path), false, sftp::Error()};
    const uint32_t id = queue_.QueueMkdir(dir.remote_path);
    pending.emplace(id, std::move(dir));
  }
  while (queue_.outstanding() > 0) awaitOne();
}

void PipelinedExecutor::Run(Deployment& d, const UploadPlan& plan) {
  StepReporter report(d, plan);
  size_t dirs = 0;
  while (dirs < plan.size() && plan.IsDirectory(dirs)) ++dirs;
  makeDirectories(d, plan, dirs, report);

  PipelinedSends sends(d, queue_, window_);
  auto prepare = [&](size_t job, FileSend* send) -> std::optional<Failure> {
    const size_t step = dirs + job;
    send->path = std::string(plan[step].Path);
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

bool PipelinedExecutor::SendBytes(Deployment& d, const std::string& path,
                                  const std::string& remote_path, std::string_view bytes,
                                  RemoteOpen how) {
  PipelinedSends sends(d, queue_, window_);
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
  if (result) d.errorList.push_back(FailureText(*result));
  return !result;
}

}  // namespace deploy
