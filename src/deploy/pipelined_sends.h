// Sending files with many requests on the wire: several files open at once, each with several
// writes outstanding, within a window of requests. What each file's send ends with is what the
// one-at-a-time send would have ended with: the same open, the same writes at the same offsets, one
// close, and the failure that send would have met first.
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

  size_t job = 0;
  std::string handle;
  bool open_answered = false;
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
  // The most files open at once. Every open file holds a handle on the server, whose process may
  // commonly hold 1,024 descriptors; a quarter of them leaves it room. A small file takes an OPEN,
  // then a WRITE and a CLOSE, one round trip each: on a link of 80 ms a release of small files
  // needs a couple of hundred files under way to keep the line busy.
  static constexpr size_t kMaxOpenFiles = 256;
  // How far past the first file not yet ended a file may be opened. The files that end before it
  // wait for it in the reporter, so this bounds their number, whatever the size of the release;
  // a large file at the front keeps the window busy with its own writes meanwhile.
  static constexpr size_t kMaxJobsAhead = 1024;

  // Prepares job `job` into *send; a failure ends the job before any request.
  using Prepare = std::function<std::optional<Failure>(size_t job, FileSend* send)>;
  // Called once for every job, in any order, when it has ended: no failure once the remote file
  // is closed.
  using Done = std::function<void(size_t job, std::optional<Failure> failure)>;

  // `window` is the most requests outstanding at once, at least 1.
  PipelinedSends(Deployment& d, RequestQueue& queue, size_t window)
      : d_(d), queue_(queue), window_(window) {}

  // Sends jobs 0 to count - 1, opened in job order, no two with the same remote path open at
  // once. Returns once every job has ended and every request has been answered.
  void Run(size_t count, const Prepare& prepare, const Done& done);

 private:
  enum class Kind { kOpen, kWrite, kClose };
  struct Pending {
    FileSend* send;
    Kind kind;
    uint64_t offset;  // of a write
    size_t size;      // of a write
  };

  bool room() const { return queue_.outstanding() < window_; }
  bool pathOpen(const std::string& remote_path) const;
  void queueOpen(std::unique_ptr<FileSend> send);
  // Queues the file's next writes while there is room, then its close once nothing more is to
  // be written.
  void feed(FileSend& send);
  // Reads the next block of the file into *block; false with *err when the read fails.
  bool nextBlock(FileSend& send, std::string_view* block, std::string* err);
  // Waits for one answer and applies it; ends the files it completes.
  void awaitOne(const Done& done);
  void fail(FileSend& send, uint64_t offset, const std::string& what, const std::string& error);
  void finish(FileSend& send, const Done& done);
  std::optional<Failure> outcome(FileSend& send);
  // Keeps the progress line on the first open file, the one the screen waits for.
  void showProgress();

  Deployment& d_;
  RequestQueue& queue_;
  size_t window_;
  std::vector<std::unique_ptr<FileSend>> open_;  // in job order
  std::unordered_map<uint32_t, Pending> pending_;
  char buffer_[32768];
  std::optional<msg::UploadProgress> progress_;
  const FileSend* progress_of_ = nullptr;
};

}  // namespace deploy
