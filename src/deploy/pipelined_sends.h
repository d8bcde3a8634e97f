// Sending files with many requests on the wire: several files open at once, each with several
// writes outstanding, within a window of requests. What each file's send ends with is what the
// one-at-a-time send would have ended with: the same open, the same writes at the same offsets, one
// close, and the failure that send would have met first.
//
// Two things differ from one at a time, and only in how the server is asked:
// - The files open at once stay within what the server holds (OpenFiles). An OPEN refused with a
//   general failure while other files of the run are open is taken for a limit met unannounced:
//   the bound drops to the files open then, and the file is opened again once files have closed.
//   Only an OPEN refused with none of them open is the file's failure.
// - A file that replaces one the site serves is written beside it first, under StagedPath, and
//   moved over it once it is complete and its digest checked; where that cannot be done it is
//   written in place, one such file at a time, so that at most one live page is empty at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crypto/digest.h"
#include "deploy/deployment.h"
#include "deploy/request_queue.h"
#include "deploy/step_report.h"
#include "deploy/upload_file.h"
#include "msg/progress.h"

namespace deploy {

// How many files a run keeps open at once on the server. A server that announces how many handles
// it holds (limits@openssh.com: OpenSSH's follows its limit on descriptors) gets that many less
// kFixedHandles, at most kMaxOpenFiles; any other kUnannouncedOpenFiles.
class OpenFiles {
 public:
  // Every open file holds a handle on the server. A small file takes an OPEN, then a WRITE and a
  // CLOSE, one round trip each: on a link of 80 ms a release of small files needs a couple of
  // hundred files under way to keep the line busy.
  static constexpr size_t kMaxOpenFiles = 256;
  // Green End's server holds 128 handles in all and ends its process past that; ProFTPD and
  // rclone announce nothing either. 100 leaves room for the run's own handles and any other.
  static constexpr size_t kUnannouncedOpenFiles = 100;
  // The run's handles besides the files: the server's release log, held open through a
  // synchronisation; the maintenance page; the log's copy; and one to spare.
  static constexpr size_t kFixedHandles = 4;

  // `announced` is the server's max-open-handles, 0 when it announced none.
  static OpenFiles ForAnnounced(uint64_t announced);

  size_t bound() const { return bound_; }
  // An OPEN was refused while `held` other files of the run were open: the server holds no more.
  void Refused(size_t held) { bound_ = held < 1 ? 1 : (held < bound_ ? held : bound_); }

 private:
  explicit OpenFiles(size_t bound) : bound_(bound) {}
  size_t bound_;
};

// One file on its way. The caller's preparation fills the first group; the rest is the send's.
struct FileSend {
  std::string path;  // the log path, named in failures
  std::string remote_path;
  RemoteOpen how = RemoteOpen::kCreate;
  std::optional<ExpectedDigest> expected;
  // The bytes come from `local` when `from_bytes` is false, else from `bytes`.
  std::unique_ptr<LocalFile> local;
  bool from_bytes = false;
  std::string_view bytes;
  uint64_t progress_size = 0;  // 0: no progress line
  // The server's log lists the path as a file: the site serves it while it is replaced.
  bool replaces_live = false;

  enum class Stage {
    kLooking,  // an LSTAT of the live file tells whether it can be replaced by a move
    kReady,    // waiting for room to be opened
    kOpening,
    kOpen,     // its writes, then its close
    kMoving,   // the move of the complete file over the live one
  };
  Stage stage = Stage::kReady;
  size_t job = 0;
  // Where the file is written when it is moved into place afterwards; empty: in place.
  std::string staged_path;
  uint32_t permissions = 0;  // the live file's, given to the staged one
  // Written in place over a live file, which is empty meanwhile: one such file at a time.
  bool empties_live = false;
  std::string handle;
  uint64_t next_offset = 0;  // of the next block to read
  bool at_end = false;       // the last block has been queued
  bool stopped = false;      // a failure ends the writes; only the close is still sent
  bool close_queued = false;
  bool close_answered = false;
  uint32_t writes_out = 0;
  uint64_t acknowledged = 0;  // bytes whose writes succeeded
  std::optional<crypto::Md5> md5;
  // The failure the one-at-a-time send would have met first, at the lowest offset.
  std::optional<Failure> failure;
  uint64_t failure_offset = UINT64_MAX;
  sftp::Error close_error;
};

class PipelinedSends {
 public:
  // How far past the first file not yet ended a file may be taken on. The files that end before it
  // wait for it in the reporter, so this bounds their number, whatever the size of the release;
  // a large file at the front keeps the window busy with its own writes meanwhile.
  static constexpr size_t kMaxJobsAhead = 1024;

  // Prepares job `job` into *send; a failure ends the job before any request.
  using Prepare = std::function<std::optional<Failure>(size_t job, FileSend* send)>;
  // Called once for every job, in any order, when it has ended: no failure once the remote file
  // is closed (and moved into place).
  using Done = std::function<void(size_t job, std::optional<Failure> failure)>;

  // `window` is the most requests outstanding at once, at least 1. `open_files` bounds the files
  // open at once and learns from refusals; it is not owned. With `staging` (StagingDir made, with
  // its owner), files that replace live ones are written under StagedPath and moved, where the
  // move changes nothing but the content: the live file is a regular file of the same owner whose
  // owner may write it.
  PipelinedSends(Deployment& d, RequestQueue& queue, size_t window, OpenFiles& open_files,
                 std::optional<FileOwner> staging = std::nullopt)
      : d_(d), queue_(queue), window_(window), open_files_(open_files), staging_(staging) {}

  // Sends jobs 0 to count - 1, taken on in job order, no two with the same remote path under way
  // at once. Returns once every job has ended and every request has been answered.
  void Run(size_t count, const Prepare& prepare, const Done& done);

 private:
  enum class Kind { kLstat, kOpen, kWrite, kClose, kMove, kDiscard };
  struct Pending {
    FileSend* send;  // nullptr for a discard, whose answer is not examined
    Kind kind;
    uint64_t offset;  // of a write
    size_t size;      // of a write
  };

  bool room() const { return queue_.outstanding() < window_; }
  void track(uint32_t id, Pending pending);
  bool pathUnderWay(const std::string& remote_path) const;
  // Takes a prepared send on: its look at the live file, or straight to kReady.
  void start(std::unique_ptr<FileSend> send);
  // Whether `send`, in kReady, may be opened now.
  bool mayOpen(const FileSend& send) const;
  void queueOpen(FileSend& send);
  // Queues the file's next writes while there is room, then its close once nothing more is to
  // be written.
  void feed(FileSend& send);
  // Reads the next block of the file into *block; false with *err when the read fails.
  bool nextBlock(FileSend& send, std::string_view* block, std::string* err);
  // Waits for one answer and applies it; ends the files it completes.
  void awaitOne(const Done& done);
  void looked(FileSend& send, const QueuedAnswer& answer);
  void openAnswered(FileSend& send, QueuedAnswer& answer, const Done& done);
  void closed(FileSend& send, const Done& done);
  void moveAnswered(FileSend& send, const sftp::Error& error, const Done& done);
  // The staged copy is not moved: removed, without waiting for the answer.
  void discardStaged(FileSend& send);
  // Sends the file again from its first byte, in place, as a fresh job.
  void restartInPlace(FileSend& send, const Done& done);
  void fail(FileSend& send, uint64_t offset, const std::string& what, const std::string& error);
  void finish(FileSend& send, std::optional<Failure> failure, const Done& done);
  std::optional<Failure> outcome(FileSend& send);
  // Keeps the progress line on the first file under way, the one the screen waits for.
  void showProgress();

  Deployment& d_;
  RequestQueue& queue_;
  size_t window_;
  OpenFiles& open_files_;
  std::optional<FileOwner> staging_;
  const Prepare* prepare_ = nullptr;
  std::vector<std::unique_ptr<FileSend>> under_way_;  // in job order
  std::unordered_map<uint32_t, Pending> pending_;
  size_t handles_asked_ = 0;  // OPENs queued and handles held
  size_t handles_held_ = 0;   // OPENs answered with a handle, not yet closed
  bool live_emptied_ = false;  // a send with empties_live holds or asks for a handle
  char buffer_[32768];
  std::optional<msg::UploadProgress> progress_;
  const FileSend* progress_of_ = nullptr;
};

}  // namespace deploy
