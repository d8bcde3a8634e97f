#include "deploy/pipelined_sends.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "deploy/staging.h"
#include "sftp/protocol.h"

namespace deploy {
namespace {

// A server out of handles or descriptors answers a general failure (OpenSSH: SSH_FX_FAILURE); a
// missing directory or a permission is the file's own, whatever else is open.
bool mayBeALimit(const sftp::Error& err) {
  return err.IsRefused() && !err.IsNotFound() && !err.IsPermissionDenied();
}

}  // namespace

OpenFiles OpenFiles::ForAnnounced(uint64_t announced) {
  if (announced == 0) return OpenFiles(kUnannouncedOpenFiles);
  if (announced <= kFixedHandles + 1) return OpenFiles(1);
  return OpenFiles(
      static_cast<size_t>(std::min<uint64_t>(announced - kFixedHandles, kMaxOpenFiles)));
}

void PipelinedSends::track(uint32_t id, Pending pending) {
  const bool added = pending_.emplace(id, pending).second;
  assert(added && "a request id is answered once");
  (void)added;
}

bool PipelinedSends::pathUnderWay(const std::string& remote_path) const {
  return std::any_of(under_way_.begin(), under_way_.end(),
                     [&](const auto& send) { return send->remote_path == remote_path; });
}

void PipelinedSends::start(std::unique_ptr<FileSend> send) {
  if (send->expected) send->md5.emplace();
  if (send->replaces_live && staging_) {
    // Whether the live file can be replaced by a move, and with which permissions.
    send->stage = FileSend::Stage::kLooking;
    track(queue_.QueueLstat(send->remote_path), Pending{send.get(), Kind::kLstat, 0, 0});
  } else {
    send->empties_live = send->replaces_live;
    send->stage = FileSend::Stage::kReady;
  }
  under_way_.push_back(std::move(send));
}

void PipelinedSends::looked(FileSend& send, const QueuedAnswer& answer) {
  send.stage = FileSend::Stage::kReady;
  // A move replaces the file itself, where a write in place goes through its permissions, its
  // owner and its links: only a file the move keeps all of that for is moved. The rest (read-only,
  // another owner's, a symbolic link, a directory, one that cannot be looked at) is written in
  // place as one request at a time writes it, and so meets the same refusal. So is every file of
  // a server that tells no owners: its permissions need not be what it enforces (rclone shows
  // 0644 for a file it may not write).
  if (answer.error.ok() && answer.is_regular_file && (answer.permissions & 0200) != 0 &&
      answer.owner.known && answer.owner == *staging_) {
    send.staged_path = StagedPath(d_, send.path);
    send.permissions = answer.permissions;
    return;
  }
  // Gone meanwhile: a new file, which empties nothing.
  send.empties_live = !answer.error.IsNotFound();
}

bool PipelinedSends::mayOpen(const FileSend& send) const {
  return room() && handles_asked_ < open_files_.bound() && !(send.empties_live && live_emptied_);
}

void PipelinedSends::queueOpen(FileSend& send) {
  uint32_t id;
  if (!send.staged_path.empty()) {
    id = queue_.QueueCreateWithPermissions(send.staged_path, send.permissions);
  } else {
    id = queue_.QueueOpen(send.remote_path, send.how);
  }
  track(id, Pending{&send, Kind::kOpen, 0, 0});
  send.stage = FileSend::Stage::kOpening;
  ++handles_asked_;
  if (send.empties_live) live_emptied_ = true;
}

bool PipelinedSends::nextBlock(FileSend& send, std::string_view* block, std::string* err) {
  if (send.from_bytes) {
    *block = send.bytes.substr(0, sftp::kMaxDataPerRequest);
    send.bytes.remove_prefix(block->size());
    return true;
  }
  const long n = send.local->Read(buffer_, sizeof buffer_, err);
  if (n < 0) return false;
  *block = std::string_view(buffer_, static_cast<size_t>(n));
  return true;
}

void PipelinedSends::feed(FileSend& send) {
  if (send.stage == FileSend::Stage::kReady && mayOpen(send)) queueOpen(send);
  if (send.stage != FileSend::Stage::kOpen) return;
  while (!send.stopped && !send.at_end && room()) {
    std::string_view block;
    std::string read_err;
    if (!nextBlock(send, &block, &read_err)) {
      fail(send, send.next_offset, "upload file", read_err);
      break;
    }
    if (block.empty()) {
      send.at_end = true;
      break;
    }
    if (send.md5) send.md5->Update(block.data(), block.size());
    track(queue_.QueueWrite(send.handle, send.next_offset, block),
          Pending{&send, Kind::kWrite, send.next_offset, block.size()});
    ++send.writes_out;
    send.next_offset += block.size();
  }
  // The close follows the writes at once: a server carries out the requests on one file in the
  // order they came, and a server that reports a failed write only at the close still does.
  if ((send.stopped || send.at_end) && !send.close_queued && room()) {
    track(queue_.QueueClose(send.handle), Pending{&send, Kind::kClose, 0, 0});
    send.close_queued = true;
  }
}

void PipelinedSends::fail(FileSend& send, uint64_t offset, const std::string& what,
                          const std::string& error) {
  send.stopped = true;
  if (offset >= send.failure_offset) return;
  send.failure_offset = offset;
  send.failure = Failure{what, send.path, error};
}

std::optional<Failure> PipelinedSends::outcome(FileSend& send) {
  if (send.failure) return std::move(send.failure);
  if (send.expected) {
    const crypto::Md5Digest sent = send.md5->Finish();
    if (sent != send.expected->digest) {
      return Failure{"upload file", send.path,
                     DigestDiffers(crypto::LowerHex(sent), send.expected->logged)};
    }
  }
  // A server may report a failed write only when the file is closed.
  if (!send.close_error.ok()) return Failure{"upload file", send.path, send.close_error.text()};
  return std::nullopt;
}

void PipelinedSends::finish(FileSend& send, std::optional<Failure> failure, const Done& done) {
  if (progress_of_ == &send) {
    progress_.reset();
    progress_of_ = nullptr;
  }
  const size_t job = send.job;
  under_way_.erase(std::find_if(under_way_.begin(), under_way_.end(),
                                [&](const auto& other) { return other.get() == &send; }));
  done(job, std::move(failure));
}

void PipelinedSends::discardStaged(FileSend& send) {
  track(queue_.QueueRemove(send.staged_path), Pending{nullptr, Kind::kDiscard, 0, 0});
}

void PipelinedSends::restartInPlace(FileSend& send, const Done& done) {
  auto fresh = std::make_unique<FileSend>();
  fresh->job = send.job;
  if (std::optional<Failure> failure = (*prepare_)(send.job, fresh.get())) {
    finish(send, std::move(failure), done);
    return;
  }
  if (fresh->expected) fresh->md5.emplace();
  fresh->empties_live = fresh->replaces_live;
  fresh->stage = FileSend::Stage::kReady;
  if (progress_of_ == &send) {
    progress_.reset();
    progress_of_ = nullptr;
  }
  auto at = std::find_if(under_way_.begin(), under_way_.end(),
                         [&](const auto& other) { return other.get() == &send; });
  *at = std::move(fresh);
}

void PipelinedSends::openAnswered(FileSend& send, QueuedAnswer& answer, const Done& done) {
  if (answer.error.ok()) {
    send.handle = std::move(answer.handle);
    send.stage = FileSend::Stage::kOpen;
    ++handles_held_;
    return;
  }
  --handles_asked_;
  if (send.empties_live) live_emptied_ = false;
  if (mayBeALimit(answer.error) && handles_held_ > 0) {
    // Not the file's failure yet: the server holds no more files than are open now. The file is
    // opened again once one of them has closed.
    open_files_.Refused(handles_held_);
    send.stage = FileSend::Stage::kReady;
    return;
  }
  if (!send.staged_path.empty() && !answer.error.IsConnectionLost()) {
    // The staged copy cannot be made: the file goes in place, as one request at a time sends it.
    send.staged_path.clear();
    send.empties_live = true;
    send.stage = FileSend::Stage::kReady;
    return;
  }
  // Nothing was opened, so nothing is closed.
  finish(send, Failure{"create remote file", send.path, answer.error.text()}, done);
}

void PipelinedSends::closed(FileSend& send, const Done& done) {
  --handles_asked_;
  --handles_held_;
  if (send.empties_live) live_emptied_ = false;
  std::optional<Failure> failure = outcome(send);
  if (send.staged_path.empty()) {
    finish(send, std::move(failure), done);
    return;
  }
  if (failure) {
    // The live file stays as it was.
    discardStaged(send);
    finish(send, std::move(failure), done);
    return;
  }
  send.stage = FileSend::Stage::kMoving;
  track(queue_.QueuePosixRename(send.staged_path, send.remote_path),
        Pending{&send, Kind::kMove, 0, 0});
}

void PipelinedSends::moveAnswered(FileSend& send, const sftp::Error& error, const Done& done) {
  if (error.ok()) {
    finish(send, std::nullopt, done);
    return;
  }
  if (error.IsConnectionLost() || error.IsBadReply()) {
    finish(send, Failure{"upload file", send.path, error.text()}, done);
    return;
  }
  // A server that cannot move this file (another file system below the site, say): in place.
  discardStaged(send);
  restartInPlace(send, done);
}

void PipelinedSends::showProgress() {
  if (under_way_.empty()) return;
  const FileSend& head = *under_way_.front();
  if (progress_of_ != &head) {
    progress_.reset();
    progress_.emplace(d_.out, d_.clock, head.path, head.progress_size);
    progress_of_ = &head;
  }
  progress_->Sent(head.acknowledged);
}

void PipelinedSends::awaitOne(const Done& done) {
  QueuedAnswer answer;
  if (!queue_.NextCompletion(&answer)) return;
  auto at = pending_.find(answer.id);
  assert(at != pending_.end() && "every answer is to a request of this run");
  const Pending pending = at->second;
  pending_.erase(at);
  if (pending.send == nullptr) return;
  FileSend& send = *pending.send;
  switch (pending.kind) {
    case Kind::kLstat:
      looked(send, answer);
      break;
    case Kind::kOpen:
      openAnswered(send, answer, done);
      return;
    case Kind::kWrite:
      --send.writes_out;
      if (answer.error.ok()) {
        send.acknowledged += pending.size;
      } else {
        fail(send, pending.offset, "upload file", answer.error.text());
      }
      break;
    case Kind::kClose:
      send.close_answered = true;
      send.close_error = std::move(answer.error);
      break;
    case Kind::kMove:
      moveAnswered(send, answer.error, done);
      return;
    case Kind::kDiscard:
      return;
  }
  if (send.stage == FileSend::Stage::kOpen && send.close_answered && send.writes_out == 0) {
    closed(send, done);
    return;
  }
  showProgress();
}

void PipelinedSends::Run(size_t count, const Prepare& prepare, const Done& done) {
  prepare_ = &prepare;
  size_t next = 0;
  std::unique_ptr<FileSend> held;  // prepared, waiting for a send of its remote path to end
  for (;;) {
    for (size_t i = 0; i < under_way_.size(); ++i) feed(*under_way_[i]);
    // Files are taken on while there is room for their first request; those that cannot be
    // opened yet wait in kReady, at most as many as may be open.
    while (room() && under_way_.size() < 2 * open_files_.bound()) {
      if (!held) {
        const size_t first_unended = under_way_.empty() ? next : under_way_.front()->job;
        if (next == count || next - first_unended >= kMaxJobsAhead) break;
        held = std::make_unique<FileSend>();
        held->job = next++;
        if (std::optional<Failure> failure = prepare(held->job, held.get())) {
          done(held->job, std::move(failure));
          held.reset();
          continue;
        }
      }
      if (pathUnderWay(held->remote_path)) break;
      start(std::move(held));
      feed(*under_way_.back());
    }
    // Every send under way has a request outstanding or waits for room that an answer makes:
    // nothing outstanding means nothing is left.
    if (queue_.outstanding() == 0) {
      assert(under_way_.empty() && !held && "no send waits for an answer that will not come");
      return;
    }
    awaitOne(done);
  }
}

}  // namespace deploy
