#include "deploy/executor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "deploy/deployment.h"
#include "deploy/job.h"
#include "deploy/send_job.h"
#include "lib/check.h"
#include "deploy/staging.h"
#include "releaselog/path_rules.h"

namespace deploy {

Engine::Engine(Deployment& d, RequestQueue& queue, size_t capacity)
    : d(d), queue(queue), capacity_(std::max<size_t>(capacity, 1)) {}

bool Engine::room() const {
  const size_t outstanding = queue.outstanding();
  if (outstanding == 0) return true;
  // Invariant: with requests outstanding, what is queued and not yet sent fits in the channel's
  // window. Flush then never waits for the server to make room while its answers wait unread;
  // where the window is full, the loop reads answers, which widen it, instead.
  return outstanding < capacity_ && queue.SendRoom() >= kLargestRequestBytes;
}

bool Engine::roomFor(const std::string& handle) const {
  const size_t outstanding = queue.outstanding();
  if (outstanding == 0) return true;
  return outstanding < capacity_ && queue.SendRoomFor(handle) >= kLargestRequestBytes;
}

bool Engine::HandleFree() const { return handles_asked_ < d.openFiles.bound(); }

bool Engine::HandleRefused(bool limit) {
  --handles_asked_;
  // The other files open then: those answered with a handle; a server that answers out of order
  // may have given handles whose answers have not come yet, so while none has, those asked.
  const size_t others = handles_held_ > 0 ? handles_held_ : handles_asked_;
  if (!limit || others == 0) return false;
  d.openFiles.Refused(others);
  return true;
}

char* Engine::Buffer() {
  hashNow();
  if (buffer_.empty()) buffer_.resize(kBufferBytes);
  return buffer_.data();
}

void Engine::HashLater(crypto::Md5* md5, std::string_view block) {
  hashNow();
  hash_md5_ = md5;
  hash_block_ = block;
}

void Engine::hashNow() {
  if (hash_md5_ == nullptr) return;
  hash_md5_->Update(hash_block_.data(), hash_block_.size());
  hash_md5_ = nullptr;
}

void Engine::showProgress(ProgressReport& progress) {
  std::string_view path;
  uint64_t size = 0, sent = 0;
  for (const auto& job : under_way_) {
    if (job->Progress(&path, &size, &sent)) {
      progress.Show(job.get(), path, size, sent);
      return;
    }
  }
}

void Engine::Run(Plan& plan, const MakeJob& make, StepReporter& report) {
  ProgressReport progress(d);
  auto finish = [&](Job& job) {
    progress.ClearIf(&job);
    const size_t step = job.step();
    plan.StepFinished(step);
    report.Finished(step, job.TakeEnd());
  };
  // Files may wait for a handle without a request on the wire; every other step has one.
  const size_t most_under_way = capacity_ + d.openFiles.bound();
  for (;;) {
    for (const auto& job : under_way_) job->Feed(*this);
    for (auto it = under_way_.begin(); it != under_way_.end();) {
      if (!(*it)->ended()) {
        ++it;
        continue;
      }
      finish(**it);
      it = under_way_.erase(it);
    }
    while (room() && under_way_.size() < most_under_way) {
      const std::optional<size_t> step = plan.FindWork();
      if (!step) break;
      std::unique_ptr<Job> job = make(*step);
      job->Feed(*this);
      if (job->ended()) {
        finish(*job);
        continue;
      }
      auto at = std::upper_bound(under_way_.begin(), under_way_.end(), *step,
                                 [](size_t s, const auto& other) { return s < other->step(); });
      under_way_.insert(at, std::move(job));
    }
    QV_CHECK(queue.outstanding() <= capacity_, "the wire holds no more than the capacity");
    if (queue.outstanding() == 0) {
      // Every job under way waits for an answer, or for room that only an answer makes.
      QV_CHECK(under_way_.empty() && plan.Done(), "no step waits for an answer that will not come");
      hashNow();
      progress.Clear();
      return;
    }
    // The requests go out first; the block last queued is hashed while the server answers.
    queue.Flush();
    hashNow();
    QueuedAnswer answer;
    queue.NextCompletion(&answer);
    if (answer.tag == kNoTag) continue;
    const Asked& asked = *reinterpret_cast<const Asked*>(answer.tag);
    QV_CHECK(asked.job != nullptr, "every tag but kNoTag names a job under way");
    Job& job = *asked.job;
    job.Answer(*this, answer, asked);
    QV_CHECK(queue.outstanding() <= capacity_, "an answer makes room for one request");
    if (job.ended()) {
      finish(job);
      under_way_.erase(std::find_if(under_way_.begin(), under_way_.end(),
                                    [&](const auto& other) { return other.get() == &job; }));
    }
    showProgress(progress);
  }
}

void RunUpload(Deployment& d, const UploadPlan& plan) {
  // Only more than one request in flight changes what the server is asked; one at a time sends
  // what the one-at-a-time run always sent.
  const bool in_flight = d.requestsInFlight > 1;
  std::optional<FileOwner> staging;
  // The first live files to replace are looked at in the staging folder's round trip.
  std::unordered_map<size_t, QueuedAnswer> looked_ahead;
  if (in_flight && plan.ReplacesAny() && d.remote.HasPosixRename()) {
    std::vector<size_t> steps;
    std::vector<std::string> looks;
    for (size_t step = plan.directories(); step < plan.size(); ++step) {
      if (looks.size() + 2 >= d.requestsInFlight) break;
      if (!plan.Replaces(step) || releaselog::LeavesReleaseDirectory(plan[step].Path)) continue;
      steps.push_back(step);
      looks.push_back(d.remoteDir + std::string(plan[step].Path));
    }
    std::vector<QueuedAnswer> looked;
    staging = PrepareStaging(d, looks, &looked);
    for (size_t i = 0; i < steps.size(); ++i) looked_ahead.emplace(steps[i], std::move(looked[i]));
  }
  // With requests in flight the log's copy travels with the files, instead of in round trips of
  // its own after them.
  const bool log_copy = in_flight && !d.logPartPath.empty() && !d.logCopyEnd;
  const std::optional<FileOwner> no_staging;
  UploadOrder files(plan);
  UploadThenLogCopy files_and_copy(plan);
  Plan& order = log_copy ? static_cast<Plan&>(files_and_copy) : files;
  const UploadOrder& dirs = log_copy ? files_and_copy.files() : files;
  StepReporter report([&](size_t step, const StepEnd& end) {
    if (step == plan.size()) {
      d.logCopyEnd = end;
    } else {
      CommitStep(d, plan.IsDirectory(step), plan[step].Path, end);
    }
  });
  // With several sessions the files are spread over them; everything else keeps to the first.
  RequestQueue& queue = d.spread != nullptr ? *d.spread : d.remote;
  Engine engine(d, queue, d.requestsInFlight);
  engine.Run(
      order,
      [&](size_t step) -> std::unique_ptr<Job> {
        FileToSend file;
        if (step == plan.size()) {
          file.path = releaselog::kReleaseLogPath;
          file.remote_path = d.remoteDir + d.logPartPath;
          file.how = RemoteOpen::kOverwrite;
          file.from_bytes = true;
          file.bytes = d.localLogByte;
          return SendJob(step, std::move(file), no_staging);
        }
        if (plan.IsDirectory(step)) {
          return MakeDirectoryJob(plan, step, [&dirs, step] { return dirs.AncestorUnderWay(step); });
        }
        file.path = std::string(plan[step].Path);
        file.remote_path = d.remoteDir + file.path;
        file.md5f = plan[step].MD5f;
        file.replaces_live = in_flight && plan.Replaces(step);
        if (auto ahead = looked_ahead.find(step); ahead != looked_ahead.end()) {
          file.looked = std::move(ahead->second);
          looked_ahead.erase(ahead);
        }
        return SendJob(step, std::move(file), staging);
      },
      report);
}

void RunRemovals(Deployment& d, const std::vector<Removal>& removals) {
  const std::vector<std::string> looks = DirectoriesOnTheWay(d, removals);
  DirectoriesSeen seen;
  RemovalOrder order(looks.size(), removals);
  StepReporter report([&](size_t step, const StepEnd& end) {
    if (step >= looks.size()) CommitRemoval(d, removals[step - looks.size()], end);
  });
  Engine engine(d, d.remote, d.requestsInFlight);
  engine.Run(
      order,
      [&](size_t step) -> std::unique_ptr<Job> {
        if (step < looks.size()) return LookJob(step, looks[step], seen);
        return RemovalJob(step, removals[step - looks.size()], seen);
      },
      report);
}

bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
               std::string_view bytes, RemoteOpen how) {
  FileToSend file;
  file.path = path;
  file.remote_path = remote_path;
  file.how = how;
  file.from_bytes = true;
  file.bytes = bytes;
  const std::optional<FileOwner> no_staging;
  bool sent = false;
  OneStep order;
  StepReporter report([&](size_t, const StepEnd& end) {
    if (end.failure) AddFailure(d, *end.failure);
    sent = !end.failure;
  });
  Engine engine(d, d.remote, d.requestsInFlight);
  engine.Run(
      order, [&](size_t step) { return SendJob(step, file, no_staging); }, report);
  return sent;
}

}  // namespace deploy
