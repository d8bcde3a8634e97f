#include "deploy/pipelined_sends.h"

#include <algorithm>
#include <utility>

#include "sftp/protocol.h"

namespace deploy {

bool PipelinedSends::pathOpen(const std::string& remote_path) const {
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& send) { return send->remote_path == remote_path; });
}

void PipelinedSends::queueOpen(std::unique_ptr<FileSend> send) {
  const uint32_t id = queue_.QueueOpen(send->remote_path, send->how);
  pending_[id] = Pending{send.get(), Kind::kOpen, 0, 0};
  if (send->expected) send->md5.emplace();
  open_.push_back(std::move(send));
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
  if (!send.open_answered) return;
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
    const uint32_t id = queue_.QueueWrite(send.handle, send.next_offset, block);
    pending_[id] = Pending{&send, Kind::kWrite, send.next_offset, block.size()};
    ++send.writes_out;
    send.next_offset += block.size();
  }
  // The close follows the writes at once: a server carries out the requests on one file in the
  // order they came, and a server that reports a failed write only at the close still does.
  if ((send.stopped || send.at_end) && !send.close_queued && room()) {
    const uint32_t id = queue_.QueueClose(send.handle);
    pending_[id] = Pending{&send, Kind::kClose, 0, 0};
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

void PipelinedSends::finish(FileSend& send, const Done& done) {
  if (progress_of_ == &send) {
    progress_.reset();
    progress_of_ = nullptr;
  }
  const size_t job = send.job;
  std::optional<Failure> failure = outcome(send);
  open_.erase(std::find_if(open_.begin(), open_.end(),
                           [&](const auto& open) { return open.get() == &send; }));
  done(job, std::move(failure));
}

void PipelinedSends::showProgress() {
  if (open_.empty()) return;
  const FileSend& head = *open_.front();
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
  const Pending pending = at->second;
  pending_.erase(at);
  FileSend& send = *pending.send;
  switch (pending.kind) {
    case Kind::kOpen:
      if (!answer.error.ok()) {
        // Nothing was opened, so nothing is closed.
        send.failure = Failure{"create remote file", send.path, answer.error.text()};
        finish(send, done);
        return;
      }
      send.handle = std::move(answer.handle);
      send.open_answered = true;
      break;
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
  }
  if (send.close_answered && send.writes_out == 0) {
    finish(send, done);
    return;
  }
  showProgress();
}

void PipelinedSends::Run(size_t count, const Prepare& prepare, const Done& done) {
  size_t next = 0;
  std::unique_ptr<FileSend> held;  // prepared, waiting for a send of its remote path to end
  for (;;) {
    for (const auto& send : open_) feed(*send);
    while (room() && open_.size() < kMaxOpenFiles) {
      if (!held) {
        const size_t first_unended = open_.empty() ? next : open_.front()->job;
        if (next == count || next - first_unended >= kMaxJobsAhead) break;
        held = std::make_unique<FileSend>();
        held->job = next++;
        if (std::optional<Failure> failure = prepare(held->job, held.get())) {
          done(held->job, std::move(failure));
          held.reset();
          continue;
        }
      }
      if (pathOpen(held->remote_path)) break;
      queueOpen(std::move(held));
    }
    // Every open file has a request outstanding, and a file that could be opened was: nothing
    // outstanding means nothing is left.
    if (queue_.outstanding() == 0) return;
    awaitOne(done);
  }
}

}  // namespace deploy
