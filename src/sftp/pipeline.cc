// Client's queued form: requests appended to one send buffer, sent together and answered in the
// order the server chooses.
#include <string>
#include <utility>

#include "lib/check.h"
#include "sftp/client.h"
#include "sftp/protocol.h"

namespace sftp {

// Lets a caller have many requests outstanding at once: the Queue calls encode into send_buf_ and
// record an entry in queued_, Flush sends the buffer, and NextCompletion hands back one answer per
// call, matched by id. A request that cannot be sent still gets an id and an entry, and its id
// goes into early_ so that its error is delivered without waiting for a reply. Handles named in a
// CLOSE are tracked apart until no older request is outstanding. NextCompletion flushes by itself,
// so calling Flush first is optional.
uint32_t Client::queueRequest(uint8_t type, uint64_t tag, const Fields& fields, Error early) {
  const uint32_t id = next_id_++;
  // Other code takes queued_.begin() as the oldest request, which holds only while ids grow; a
  // wrap of next_id_ with requests outstanding would fail here.
  QV_CHECK((queued_.empty() || queued_.rbegin()->first < id), "ids grow: queued_ is in order");
  if (early.ok() && sessionUsable(&early)) {
    PacketBuilder b(&send_buf_);
    b.Start(type);
    b.PutU32(id);
    fields(&b);
    b.Finish();
  }
  if (!early.ok()) early_.push_back(id);
  queued_.emplace(id, Queued{type, std::move(early), {}, tag});
  return id;
}

uint32_t Client::QueueCreate(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpOpen, tag, openFields(path, kCreateFlags));
}

uint32_t Client::QueueCreateWithPermissions(const std::string& path, uint32_t permissions, uint64_t tag) {
  return queueRequest(kFxpOpen, tag, openFields(path, kCreateFlags, permissions));
}

uint32_t Client::QueueOverwrite(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpOpen, tag, openFields(path, kOverwriteFlags));
}

// Data above the size limit, such as 32769 bytes against 32768, is never encoded; the error comes
// back as this request's completion.
uint32_t Client::QueueWrite(const std::string& handle, uint64_t offset, std::string_view data, uint64_t tag) {
  return queueRequest(kFxpWrite, tag, writeFields(handle, offset, data), writeTooLarge(data.size()));
}

// Stores the handle with the request, since the reply to a CLOSE carries only a status, and marks
// the open handle with this CLOSE's id so that dropClosedHandles() can tell which CLOSE ended it.
uint32_t Client::QueueClose(const std::string& handle, uint64_t tag) {
  const uint32_t id = queueRequest(kFxpClose, tag, [&](PacketBuilder* b) { b->PutString(handle); });
  queued_.at(id).closes = handle;
  if (auto open = open_handles_.find(handle); open != open_handles_.end()) open->second = id;
  return id;
}

uint32_t Client::QueueMkdir(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpMkdir, tag, mkdirFields(path));
}

uint32_t Client::QueueStat(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpStat, tag, [&](PacketBuilder* b) { b->PutString(path); });
}

uint32_t Client::QueueLstat(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpLstat, tag, [&](PacketBuilder* b) { b->PutString(path); });
}

uint32_t Client::QueueRemove(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpRemove, tag, [&](PacketBuilder* b) { b->PutString(path); });
}

uint32_t Client::QueueRmdir(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpRmdir, tag, [&](PacketBuilder* b) { b->PutString(path); });
}

// Travels as an extended request whose first string is the extension's name; its answer is a plain
// status, judged by the default case of judgeQueued().
uint32_t Client::QueuePosixRename(const std::string& old_path, const std::string& new_path, uint64_t tag) {
  return queueRequest(kFxpExtended, tag, [&](PacketBuilder* b) {
    b->PutString(kPosixRenameExtension);
    b->PutString(old_path);
    b->PutString(new_path);
  });
}

uint32_t Client::QueueOpenRead(const std::string& path, uint64_t tag) {
  return queueRequest(kFxpOpen, tag, openFields(path, kFxfRead));
}

uint32_t Client::QueueRename(const std::string& old_path, const std::string& new_path, uint64_t tag) {
  return queueRequest(kFxpRename, tag, [&](PacketBuilder* b) {
    b->PutString(old_path);
    b->PutString(new_path);
  });
}

// An empty buffer counts as success without touching the channel, but only after the check for an
// ended session.
bool Client::Flush(Error* err) {
  if (broken_ || closed_) {
    // Nothing more goes out once the session ended: what was queued is answered with why.
    send_buf_.clear();
    *err = broken_ ? Error::ConnectionLost() : Error::Local(kSessionClosed);
    return false;
  }
  return send_buf_.empty() || flush(err);
}

// Bytes already queued will use up the window, so they are taken off. The sizes are unsigned: with
// a window of 100 and 130 bytes queued the difference would wrap, hence the 0.
size_t Client::SendRoom() const {
  const size_t window = channel_->SendWindow();
  return window > send_buf_.size() ? window - send_buf_.size() : 0;
}

// Tells whether NextCompletion() can answer without first sending. Unsent bytes give false even
// when early_ holds an answer. After a break or a close no reply is awaited, so the answer is
// ready at once.
bool Client::AnswerReady() {
  if (queued_.empty() || !send_buf_.empty()) return false;
  if (!early_.empty() || broken_ || closed_) return true;
  // The reader is asked first because a packet it has already buffered no longer shows as input on
  // the channel.
  return reader_.HasPacket() || channel_->InputReady();
}

// Must run before the request is erased from queued_, as it copies the handle from that entry.
void Client::forgetClosed(uint32_t id, const Queued& request) {
  if (request.type != kFxpClose) return;
  // An OPEN sent before this CLOSE may still be answered, and must not get the handle: the name is
  // kept, with the CLOSE's id, until every request sent before the CLOSE has been answered.
  closed_handles_.emplace_back(id, request.closes);
}

// If CLOSE 7 is answered while OPEN 6 is outstanding, the oldest id is 6 and the handle stays.
// Once 6 is answered and the queue is empty, next_id_ is 8 and the handle is dropped.
void Client::dropClosedHandles() {
  const uint32_t oldest = queued_.empty() ? next_id_ : queued_.begin()->first;
  while (!closed_handles_.empty() && closed_handles_.front().first < oldest) {
    auto open = open_handles_.find(closed_handles_.front().second);
    // The entry goes only if it still carries this CLOSE's id; one marked with another id since
    // then is kept.
    if (open != open_handles_.end() && open->second == closed_handles_.front().first) {
      open_handles_.erase(open);
    }
    closed_handles_.pop_front();
  }
}

// Completes a request for which no reply is read. The entry is erased last, because the id, the
// tag and the closed handle are taken from it.
void Client::answerWith(std::map<uint32_t, Queued>::iterator at, Error error, Completion* done) {
  forgetClosed(at->first, at->second);
  *done = Completion();
  done->id = at->first;
  done->tag = at->second.tag;
  done->error = std::move(error);
  queued_.erase(at);
}

void Client::judgeQueued(uint32_t id, uint8_t type, const Reply& reply, Completion* done) {
  *done = Completion();
  done->id = id;
  switch (type) {
    case kFxpOpen:
      expectHandle(type, reply, &done->handle, &done->error, id);
      return;
    case kFxpStat:
    case kFxpLstat: {
      // For any answer but the wanted one, done->error already tells why, and the attributes keep
      // their defaults.
      if (expectReply(type, reply, kFxpAttrs, /*eof_ends=*/false,
                      "status OK where attributes were expected",
                      &done->error) != Answer::kWanted) {
        return;
      }
      BodyParser body(reply.body);
      if (!ParseAttributes(&body, &done->attrs)) {
        badReply(type, "SSH_FXP_ATTRS cut short", &done->error);
      }
      return;
    }
    // The other queued types, such as WRITE, CLOSE and MKDIR, are answered by a status alone,
    // where OK means success.
    default:
      expectReply(type, reply, kFxpStatus, /*eof_ends=*/false, nullptr, &done->error);
  }
}

// Returns false only when nothing is outstanding; a failure is delivered as the completion of some
// request, so a caller can loop until false and see each request once.
bool Client::NextCompletion(Completion* done) {
  dropClosedHandles();
  if (queued_.empty()) return false;
  // Requests answered before they were sent go first: no reply will come for them.
  while (!early_.empty()) {
    auto it = queued_.find(early_.front());
    early_.pop_front();
    if (it == queued_.end()) continue;  // answered since, when the session broke
    answerWith(it, std::move(it->second.early), done);
    return true;
  }
  Error err;
  // Only the oldest request is answered here; the others stay in queued_ for the following calls.
  if (!Flush(&err)) {
    answerWith(queued_.begin(), std::move(err), done);
    return true;
  }
  // Error texts name a request type even when the reply matches no request, and the oldest one
  // stands in for it.
  const uint8_t oldest_type = queued_.begin()->second.type;
  Reply reply;
  uint32_t id;
  if (!readReply(oldest_type, &reply, &id, &err)) {
    answerWith(queued_.begin(), std::move(err), done);
    return true;
  }
  auto it = queued_.find(id);
  if (it == queued_.end()) {
    badReply(oldest_type, "answer to request " + std::to_string(id) + ", which is not outstanding",
             &err);
    answerWith(queued_.begin(), std::move(err), done);
    return true;
  }
  // The loop above has emptied early_ and answered its requests, so what is left in queued_ was
  // sent.
  QV_CHECK(it->second.early.ok(), "a request answered early was never sent");
  // Type and tag are copied because the entry is gone before the reply is judged.
  const uint8_t type = it->second.type;
  const uint64_t tag = it->second.tag;
  forgetClosed(id, it->second);
  queued_.erase(it);
  judgeQueued(id, type, reply, done);
  // Set last, since judgeQueued() resets *done.
  done->tag = tag;
  return true;
}

}  // namespace sftp
