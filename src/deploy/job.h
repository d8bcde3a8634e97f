// The steps of a run as the executor carries them out: each a small machine that queues its
// requests when there is room and takes their answers, which the queue hands back by the step's
// tag. The Engine is the one loop (executor.cc); a Job never decides what may start, only how its
// own step goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/digest.h"
#include "deploy/open_files.h"
#include "deploy/plan.h"
#include "deploy/removal_plan.h"
#include "deploy/request_queue.h"
#include "deploy/step_report.h"
#include "deploy/upload_plan.h"

namespace deploy {

struct Deployment;
class Engine;

class Job;

// One request of a job, as the job asked it: its address is the request's tag, so the answer finds
// its job and what it was for without a table of ids. The job owns it until the answer.
struct Asked {
  Job* job = nullptr;
  int kind = 0;          // the job's own numbering
  uint64_t offset = 0;   // of a write
  size_t size = 0;       // of a write
  uint64_t tag() const { return reinterpret_cast<uint64_t>(this); }
};

class Job {
 public:
  explicit Job(size_t step) : step_(step) {}
  virtual ~Job() = default;

  // Queues what the step can send now (the engine calls it in step order, once when the step
  // starts and again after every answer), or ends the step without a request.
  virtual void Feed(Engine& e) = 0;
  // Takes the answer to its request `asked`.
  virtual void Answer(Engine& e, QueuedAnswer& answer, const Asked& asked) = 0;
  // The file whose bytes it sends, for the progress line: false when it sends none.
  virtual bool Progress(std::string_view* path, uint64_t* size, uint64_t* sent) const {
    (void)path, (void)size, (void)sent;
    return false;
  }

  size_t step() const { return step_; }
  bool ended() const { return end_.has_value(); }
  StepEnd TakeEnd() { return std::move(*end_); }

 protected:
  void End(StepEnd end) { end_ = std::move(end); }

 private:
  size_t step_;
  std::optional<StepEnd> end_;
};

// What the engine lends the jobs: the deployment, the queue, the room on the wire, the server's
// file handles and one buffer for the blocks read.
class Engine {
 public:
  Engine(Deployment& d, RequestQueue& queue, size_t capacity);

  // Runs `plan`: starts a job (`make`) for each step it gives while there is room, feeds them and
  // hands them their answers until every step has ended; commits each end through `report`.
  using MakeJob = std::function<std::unique_ptr<Job>(size_t step)>;
  void Run(Plan& plan, const MakeJob& make, StepReporter& report);

  Deployment& d;
  RequestQueue& queue;
  // Room on the wire for one more request: fewer than the capacity outstanding, and the connection
  // takes the largest request (a write of a full block) without waiting (RequestQueue::SendRoom).
  // With nothing outstanding there is always room, so a capacity of 1 sends what one request at a
  // time sends, whatever the window.
  bool room() const;
  // Room for one more request on the open file `handle`: as room(), with the room of the way the
  // file's requests take (RequestQueue::SendRoomFor).
  bool roomFor(const std::string& handle) const;

  // The server's handles: the files that ask for or hold one, at most OpenFiles' bound.
  bool HandleFree() const;
  void HandleAsked() { ++handles_asked_; }
  void HandleGiven() { ++handles_held_; }
  // An OPEN refused; when `limit`, the refusal may be the server's limit on open files.
  // True when the file should be opened again later: other files held handles (or, while no
  // answer has given one yet, had asked for them), so the bound drops to them.
  bool HandleRefused(bool limit);
  void HandleClosed() {
    --handles_asked_;
    --handles_held_;
  }
  // At most one live file emptied at once by a write in place.
  bool LiveFileFree() const { return !live_emptied_; }
  void LiveFileTaken(bool taken) { live_emptied_ = taken; }

  // The block buffer of every send, one block at a time. The MD5 of the block last queued is
  // taken while the server answers (HashLater), before the buffer is read into again.
  char* Buffer();
  static constexpr size_t kBufferBytes = 32768;
  // A WRITE of a full block: length, type, id, a handle of up to 256 bytes and its length, offset,
  // the data's length and the data.
  static constexpr size_t kLargestRequestBytes = 4 + 1 + 4 + 4 + 256 + 8 + 4 + kBufferBytes;
  void HashLater(crypto::Md5* md5, std::string_view block);

 private:
  void hashNow();
  // Shows the progress of the first send under way.
  void showProgress(ProgressReport& progress);

  size_t capacity_;
  size_t handles_asked_ = 0;   // OPENs queued and handles held
  size_t handles_held_ = 0;    // OPENs answered with a handle, not yet closed
  bool live_emptied_ = false;  // a send written in place over a live file holds its handle
  std::vector<char> buffer_;
  crypto::Md5* hash_md5_ = nullptr;
  std::string_view hash_block_;
  std::vector<std::unique_ptr<Job>> under_way_;  // in step order
};

// The job of a directory step of `plan` (RunUpload's directories); `ancestor_under_way` tells
// whether a directory above it is still under way (UploadOrder::AncestorUnderWay).
std::unique_ptr<Job> MakeDirectoryJob(const UploadPlan& plan, size_t step,
                                      std::function<bool()> ancestor_under_way);
// The job of an LSTAT of a directory on the way of the removals, recorded into `seen`.
std::unique_ptr<Job> LookJob(size_t step, std::string remote_path, DirectoriesSeen& seen);
// The job of removals[step - looks].
std::unique_ptr<Job> RemovalJob(size_t step, const Removal& removal, const DirectoriesSeen& seen);

}  // namespace deploy
