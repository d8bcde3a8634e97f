#include "deploy/send_job.h"

#include <algorithm>
#include <map>
#include <utility>

#include "deploy/deployment.h"
#include "deploy/staging.h"
#include "msg/failure_texts.h"
#include "releaselog/path_rules.h"
#include "sftp/protocol.h"
#include "sys/paths.h"

namespace deploy {
namespace {

// What a send compares the bytes it sent with: the digest of a log entry, when the entry gives
// one that can be read (32 hexadecimal digits in either case).
struct ExpectedDigest {
  std::string_view logged;  // as the log writes it
  crypto::Md5Digest digest;
};

std::optional<ExpectedDigest> expectedDigestOf(std::string_view md5f) {
  ExpectedDigest expected{md5f, {}};
  if (!crypto::ParseMd5Hex(md5f, &expected.digest)) return std::nullopt;
  return expected;
}

// A server out of handles or descriptors answers a general failure (OpenSSH: SSH_FX_FAILURE); a
// missing directory or a permission is the file's own, whatever else is open.
bool mayBeALimit(const sftp::Error& err) {
  return err.IsRefused() && !err.IsNotFound() && !err.IsPermissionDenied();
}

class Send : public Job {
 public:
  Send(size_t step, FileToSend file, const std::optional<FileOwner>& staging)
      : Job(step), file_(std::move(file)), staging_(staging) {}

  void Feed(Engine& e) override;
  void Answer(Engine& e, QueuedAnswer& answer, const Asked& asked) override;
  bool Progress(std::string_view* path, uint64_t* size, uint64_t* sent) const override {
    *path = file_.path;
    *size = progress_size_;
    *sent = acknowledged_;
    return true;
  }

 private:
  enum class Stage {
    kNew,      // nothing done yet: the local file is opened first
    kLooking,  // an LSTAT of the live file tells whether it can be replaced by a move
    kReady,    // waiting for a handle to be free
    kOpening,
    kOpen,    // its writes, then its close
    kMoving,  // the move of the complete file over the live one
  };
  enum Request { kLstat, kOpen, kWrite, kClose, kMove };

  // Asks for request `kind`, whose record is `asked` (for a write, a fresh record kept until its
  // answer), and returns its tag.
  uint64_t ask(Asked* asked, Request kind) {
    asked->job = this;
    asked->kind = kind;
    return asked->tag();
  }

  void start(Engine& e);
  void looked(Engine& e, const QueuedAnswer& answer);
  void open(Engine& e);
  void opened(Engine& e, QueuedAnswer& answer);
  void feedWrites(Engine& e);
  // Reads the next block into *block; false with *err when the read fails.
  bool nextBlock(Engine& e, std::string_view* block, std::string* err);
  void fail(uint64_t offset, const std::string& what, const std::string& error);
  // Forgets everything the send did, to send the file again.
  void reset();
  std::optional<Failure> outcome();
  void closed(Engine& e);
  void moved(Engine& e, const sftp::Error& error);
  // The file's bytes go again from the first, in place.
  void restartInPlace(Engine& e);
  void finish(std::optional<Failure> failure);

  FileToSend file_;
  const std::optional<FileOwner>& staging_;
  Asked asked_;                         // the one request other than a write outstanding
  std::map<uint64_t, Asked> writes_;    // the writes outstanding, by offset
  Stage stage_ = Stage::kNew;
  std::unique_ptr<LocalFile> local_;
  std::optional<ExpectedDigest> expected_;
  std::optional<crypto::Md5> md5_;
  uint64_t progress_size_ = 0;  // 0: no progress line
  // Where the file is written when it is moved into place afterwards; empty: in place.
  std::string staged_path_;
  uint32_t permissions_ = 0;  // the live file's, given to the staged one
  // Written in place over a live file, which is empty meanwhile: one such file at a time.
  bool empties_live_ = false;
  std::string handle_;
  uint64_t next_offset_ = 0;  // of the next block to read
  bool at_end_ = false;       // the last block has been queued
  bool stopped_ = false;      // a failure ends the writes; only the close is still sent
  bool close_queued_ = false;
  bool close_answered_ = false;
  uint64_t acknowledged_ = 0;  // bytes whose writes succeeded
  // The failure the one-at-a-time send would have met first, at the lowest offset.
  std::optional<Failure> failure_;
  uint64_t failure_offset_ = UINT64_MAX;
  sftp::Error close_error_;
};

void Send::start(Engine& e) {
  Deployment& d = e.d;
  if (!file_.from_bytes) {
    if (releaselog::LeavesReleaseDirectory(file_.path)) {
      End(StepEnd{Failure{msg::kFailOpenLocalFile, file_.path, msg::kPathLeavesRelease}, false});
      return;
    }
    std::string open_err;
    local_ = d.localFiles->Open(LocalPathOf(d.localReleasePath, file_.path), &open_err);
    if (!local_) {
      End(StepEnd{Failure{msg::kFailOpenLocalFile, file_.path, open_err}, false});
      return;
    }
    uint64_t size = 0;
    if (d.out.ShowsStatus() && local_->Size(&size)) progress_size_ = size;
  } else if (d.out.ShowsStatus()) {
    progress_size_ = file_.bytes.size();
  }
  expected_ = expectedDigestOf(file_.md5f);
  if (expected_) md5_.emplace();
  if (file_.replaces_live && staging_) {
    if (file_.looked) {
      looked(e, *file_.looked);
      file_.looked.reset();
      return;
    }
    stage_ = Stage::kLooking;
    e.queue.QueueLstat(file_.remote_path, ask(&asked_, kLstat));
    return;
  }
  empties_live_ = file_.replaces_live;
  stage_ = Stage::kReady;
}

void Send::looked(Engine& e, const QueuedAnswer& answer) {
  stage_ = Stage::kReady;
  // A move replaces the file itself, where a write in place goes through its permissions, its
  // owner and its links: only a file the move keeps all of that for is moved. The rest (read-only,
  // another owner's, a symbolic link, a directory, one that cannot be looked at) is written in
  // place as one request at a time writes it, and so meets the same refusal. So is every file of
  // a server that tells no owners: its permissions need not be what it enforces (rclone shows
  // 0644 for a file it may not write).
  if (answer.error.ok() && answer.is_regular_file && (answer.permissions & 0200) != 0 &&
      answer.owner.known && answer.owner == *staging_) {
    staged_path_ = StagedPath(e.d, file_.path);
    permissions_ = answer.permissions;
    return;
  }
  // Gone meanwhile: a new file, which empties nothing.
  empties_live_ = !answer.error.IsNotFound();
}

void Send::open(Engine& e) {
  if (!staged_path_.empty()) {
    e.queue.QueueCreateWithPermissions(staged_path_, permissions_, ask(&asked_, kOpen));
  } else {
    e.queue.QueueOpen(file_.remote_path, file_.how, ask(&asked_, kOpen));
  }
  stage_ = Stage::kOpening;
  e.HandleAsked();
  if (empties_live_) e.LiveFileTaken(true);
}

void Send::opened(Engine& e, QueuedAnswer& answer) {
  if (answer.error.ok()) {
    handle_ = std::move(answer.handle);
    stage_ = Stage::kOpen;
    e.HandleGiven();
    return;
  }
  if (empties_live_) e.LiveFileTaken(false);
  if (e.HandleRefused(mayBeALimit(answer.error))) {
    // Not the file's failure yet: the server holds no more files than are open now. The file is
    // opened again once one of them has closed.
    stage_ = Stage::kReady;
    return;
  }
  if (!staged_path_.empty() && !answer.error.IsConnectionLost()) {
    // The staged copy cannot be made: the file goes in place, as one request at a time sends it.
    staged_path_.clear();
    empties_live_ = true;
    stage_ = Stage::kReady;
    return;
  }
  // Nothing was opened, so nothing is closed.
  finish(Failure{msg::kFailCreateRemoteFile, file_.path, answer.error.text()});
}

bool Send::nextBlock(Engine& e, std::string_view* block, std::string* err) {
  if (file_.from_bytes) {
    *block = file_.bytes.substr(0, sftp::kMaxDataPerRequest);
    file_.bytes.remove_prefix(block->size());
    return true;
  }
  char* buffer = e.Buffer();
  const long n = local_->Read(buffer, Engine::kBufferBytes, err);
  if (n < 0) return false;
  *block = std::string_view(buffer, static_cast<size_t>(n));
  return true;
}

void Send::feedWrites(Engine& e) {
  while (!stopped_ && !at_end_ && e.roomFor(handle_)) {
    std::string_view block;
    std::string read_err;
    if (!nextBlock(e, &block, &read_err)) {
      fail(next_offset_, msg::kFailUploadFile, read_err);
      break;
    }
    if (block.empty()) {
      at_end_ = true;
      break;
    }
    Asked& write = writes_[next_offset_];
    write.offset = next_offset_;
    write.size = block.size();
    e.queue.QueueWrite(handle_, next_offset_, block, ask(&write, kWrite));
    if (md5_) e.HashLater(&*md5_, block);
    next_offset_ += block.size();
  }
  // The close follows the writes at once: a server carries out the requests on one file in the
  // order they came, and a server that reports a failed write only at the close still does.
  if ((stopped_ || at_end_) && !close_queued_ && e.roomFor(handle_)) {
    e.queue.QueueClose(handle_, ask(&asked_, kClose));
    close_queued_ = true;
  }
}

void Send::Feed(Engine& e) {
  switch (stage_) {
    case Stage::kNew:
      start(e);
      if (ended() || stage_ != Stage::kReady) return;
      [[fallthrough]];
    case Stage::kReady:
      if (e.room() && e.HandleFree() && (!empties_live_ || e.LiveFileFree())) open(e);
      return;
    case Stage::kOpen:
      feedWrites(e);
      return;
    case Stage::kLooking:
    case Stage::kOpening:
    case Stage::kMoving:
      return;
  }
}

void Send::fail(uint64_t offset, const std::string& what, const std::string& error) {
  stopped_ = true;
  if (offset >= failure_offset_) return;
  failure_offset_ = offset;
  failure_ = Failure{what, file_.path, error};
}

std::optional<Failure> Send::outcome() {
  if (failure_) return std::move(failure_);
  if (expected_) {
    const crypto::Md5Digest sent = md5_->Finish();
    if (sent != expected_->digest) {
      return Failure{msg::kFailUploadFile, file_.path,
                     msg::DigestDiffers(crypto::LowerHex(sent), expected_->logged)};
    }
  }
  // A server may report a failed write only when the file is closed.
  if (!close_error_.ok()) return Failure{msg::kFailUploadFile, file_.path, close_error_.text()};
  return std::nullopt;
}

void Send::finish(std::optional<Failure> failure) {
  const bool sent = !failure;
  End(StepEnd{std::move(failure), sent});
}

void Send::closed(Engine& e) {
  e.HandleClosed();
  if (empties_live_) e.LiveFileTaken(false);
  std::optional<Failure> failure = outcome();
  if (staged_path_.empty()) {
    finish(std::move(failure));
    return;
  }
  if (failure) {
    // The live file stays as it was; the staged copy goes, and no one waits for that.
    e.queue.QueueRemove(staged_path_, kNoTag);
    finish(std::move(failure));
    return;
  }
  stage_ = Stage::kMoving;
  e.queue.QueuePosixRename(staged_path_, file_.remote_path, ask(&asked_, kMove));
}

void Send::moved(Engine& e, const sftp::Error& error) {
  if (error.ok()) {
    finish(std::nullopt);
    return;
  }
  if (error.IsConnectionLost() || error.IsBadReply()) {
    finish(Failure{msg::kFailUploadFile, file_.path, error.text()});
    return;
  }
  // A server that cannot move this file (another file system below the site, say): in place.
  e.queue.QueueRemove(staged_path_, kNoTag);
  restartInPlace(e);
}

void Send::reset() {
  stage_ = Stage::kNew;
  local_.reset();
  expected_.reset();
  md5_.reset();
  progress_size_ = 0;
  staged_path_.clear();
  permissions_ = 0;
  empties_live_ = false;
  handle_.clear();
  next_offset_ = 0;
  at_end_ = false;
  stopped_ = false;
  close_queued_ = false;
  close_answered_ = false;
  acknowledged_ = 0;
  failure_.reset();
  failure_offset_ = UINT64_MAX;
  close_error_ = sftp::Error();
}

void Send::restartInPlace(Engine& e) {
  reset();
  const bool replaces_live = file_.replaces_live;
  file_.replaces_live = false;  // no look and no move this time
  start(e);
  file_.replaces_live = replaces_live;
  empties_live_ = true;
}

void Send::Answer(Engine& e, QueuedAnswer& answer, const Asked& asked) {
  switch (asked.kind) {
    case kLstat:
      looked(e, answer);
      return;
    case kOpen:
      opened(e, answer);
      return;
    case kWrite: {
      const uint64_t offset = asked.offset;
      if (answer.error.ok()) {
        acknowledged_ += asked.size;
      } else {
        fail(offset, msg::kFailUploadFile, answer.error.text());
      }
      writes_.erase(offset);
      break;
    }
    case kClose:
      close_answered_ = true;
      close_error_ = std::move(answer.error);
      break;
    case kMove:
      moved(e, answer.error);
      return;
  }
  if (close_answered_ && writes_.empty()) closed(e);
}

}  // namespace

std::unique_ptr<Job> SendJob(size_t step, FileToSend file, const std::optional<FileOwner>& staging) {
  return std::make_unique<Send>(step, std::move(file), staging);
}

}  // namespace deploy
