// Client::ReadAll: reading a whole file with several read requests in flight.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "sftp/received_ranges.h"

namespace sftp {
namespace {

constexpr size_t kMaxReadsInFlight = 64;

// Copies `data` into *out at `offset`, growing *out as needed but its capacity never beyond
// `max_bytes`, which offset + data.size() must not exceed.
void place(std::string* out, uint64_t offset, std::string_view data, uint64_t max_bytes) {
  const uint64_t need = offset + data.size();
  if (need > out->capacity()) {
    // Growing a string of its own may double its capacity past what was asked; an empty one
    // takes the capacity asked for.
    std::string grown;
    grown.reserve(std::min<uint64_t>(std::max<uint64_t>(need, 2 * out->capacity()), max_bytes));
    grown.append(*out);
    out->swap(grown);
  }
  if (offset == out->size()) {
    out->append(data);
    return;
  }
  if (offset + data.size() > out->size()) out->resize(offset + data.size());
  out->replace(offset, data.size(), data);
}

}  // namespace

// What one ReadAll knows between replies. Requests are queued in send_buf_ and sent together just
// before the client would otherwise wait, so a batch of requests costs one write of the channel.
// Invariant: the requests not yet sent are the last `unsent` entries of `outstanding`.
struct Client::ReadState {
  // Reads into *out, at most `max_bytes` of it.
  ReadState(const std::string& handle, std::string* out, uint64_t max_bytes)
      : handle(handle), out(out), max_bytes(max_bytes) {
    outstanding.reserve(kMaxReadsInFlight);
  }
  // Compares with `expected` instead of keeping the bytes.
  ReadState(const std::string& handle, std::string_view expected)
      : handle(handle), out(nullptr), max_bytes(expected.size()), expected(expected) {
    outstanding.reserve(kMaxReadsInFlight);
  }

  // True while the window has room and no end, refusal or difference says the reads are over. A
  // read that starts at max_bytes is enough to tell a file that goes on beyond it.
  bool WantsMore() const {
    return failure.ok() && !differs && !received.end_known() &&
           outstanding.size() < kMaxReadsInFlight && next_offset <= max_bytes;
  }

  // True when `data` at `offset` is what `expected` holds there.
  bool Agrees(uint64_t offset, std::string_view data) const {
    return offset + data.size() <= expected->size() &&
           expected->substr(static_cast<size_t>(offset), data.size()) == data;
  }

  // Drops the requests not yet sent, rather than sending them and draining their replies.
  void DropUnsent(std::string* send_buf) {
    outstanding.resize(outstanding.size() - unsent);
    send_buf->clear();
    unsent = 0;
  }

  // Cuts *out back to the bytes that arrived without a gap from the start of the file.
  void KeepContiguous() {
    if (out != nullptr) out->resize(std::min<uint64_t>(received.contiguous(), out->size()));
  }

  const std::string& handle;
  std::string* out;
  const uint64_t max_bytes;
  // Set when comparing: the bytes the file should hold, and whether a piece already disagreed.
  std::optional<std::string_view> expected;
  bool differs = false;
  std::vector<ReadRequest> outstanding;
  size_t unsent = 0;
  uint64_t next_offset = 0;
  // Short replies leave gaps, which are asked for again, so every byte below the reported end of
  // the file arrives before the reads end.
  ReceivedRanges received;
  // The first refusal. Once set, no request is made and the replies still owed are drained, so
  // the session stays in step.
  Error failure;
  // The FSTAT sent with the first reads (set_size_with_reads) while its reply is owed, and the
  // size it told.
  std::optional<uint32_t> fstat_id;
  std::optional<uint64_t> size;
};

void Client::queueRead(ReadState* s, uint64_t offset, uint32_t length) {
  PacketBuilder b(&send_buf_);
  b.Start(kFxpRead);
  uint32_t id = next_id_++;
  b.PutU32(id);
  b.PutString(s->handle);
  b.PutU64(offset);
  b.PutU32(length);
  b.Finish();
  s->outstanding.push_back({id, offset, length});
  ++s->unsent;
}

bool Client::sendReads(ReadState* s, Error* err) {
  if (size_with_reads_ && s->next_offset == 0 && s->WantsMore()) {
    PacketBuilder b(&send_buf_);
    b.Start(kFxpFstat);
    const uint32_t id = next_id_++;
    b.PutU32(id);
    b.PutString(s->handle);
    b.Finish();
    s->fstat_id = id;
  }
  while (s->WantsMore()) {
    queueRead(s, s->next_offset, kMaxDataPerRequest);
    s->next_offset += kMaxDataPerRequest;
  }
  if (s->unsent == 0) return true;
  if (!flush(err)) return false;
  s->unsent = 0;
  return true;
}

bool Client::nextReadReply(ReadState* s, ReadRequest* req, Reply* reply, Error* err) {
  uint32_t id;
  if (!readReply(kFxpRead, reply, &id, err)) return false;
  while (s->fstat_id && id == *s->fstat_id) {
    // The size, where the server tells it; anything else leaves the reads as they were.
    s->fstat_id.reset();
    Attributes attrs;
    BodyParser body(reply->body);
    if (reply->type == kFxpAttrs && ParseAttributes(&body, &attrs) && (attrs.flags & kAttrSize)) {
      s->size = attrs.size;
    }
    if (s->outstanding.size() == s->unsent) {
      // Only the FSTAT was owed: nothing more to take.
      req->length = 0;
      return true;
    }
    if (!readReply(kFxpRead, reply, &id, err)) return false;
  }
  const auto sent_end = s->outstanding.end() - static_cast<ptrdiff_t>(s->unsent);
  auto it = std::find_if(s->outstanding.begin(), sent_end,
                         [id](const ReadRequest& r) { return r.id == id; });
  if (it == sent_end) {
    return badReply(kFxpRead, "answer to request " + std::to_string(id) + ", which is not waiting",
                    err);
  }
  *req = *it;
  s->outstanding.erase(it);
  return true;
}

bool Client::acceptRead(ReadState* s, const ReadRequest& req, const Reply& reply, Error* err) {
  Error reply_err;
  switch (expectReply(kFxpRead, reply, kFxpData, /*eof_ends=*/true,
                      "status OK where data was expected", &reply_err)) {
    case Answer::kWanted:
      return placeData(s, req, reply.body, err);
    case Answer::kEndOfFile:
      s->received.EndAt(req.offset);
      return true;
    case Answer::kFailed:
      break;
  }
  if (!reply_err.IsRefused()) {
    *err = std::move(reply_err);
    return false;
  }
  s->failure = std::move(reply_err);
  s->DropUnsent(&send_buf_);
  return true;
}

bool Client::placeData(ReadState* s, const ReadRequest& req, std::string_view body, Error* err) {
  BodyParser parser(body);
  std::string_view data;
  if (!parser.GetString(&data)) return badReply(kFxpRead, "SSH_FXP_DATA cut short", err);
  if (data.size() > req.length) {
    return badReply(
        kFxpRead,
        std::to_string(data.size()) + " bytes of data for a read of " + std::to_string(req.length),
        err);
  }
  if (data.empty()) {
    // No data at all is taken as the end of the file; asking again could go on forever.
    s->received.EndAt(req.offset);
    return true;
  }
  if (s->expected) {
    if (!s->Agrees(req.offset, data)) {
      s->differs = true;
      s->DropUnsent(&send_buf_);
      return true;
    }
  } else {
    if (req.offset + data.size() > s->max_bytes) {
      // Kept up to the limit, and no more is asked for.
      s->failure = Error::TooLarge(s->max_bytes);
      s->DropUnsent(&send_buf_);
      data = data.substr(0, static_cast<size_t>(std::max(req.offset, s->max_bytes) - req.offset));
    }
    place(s->out, req.offset, data, s->max_bytes);
  }
  s->received.Add(req.offset, data.size());
  const uint64_t end = req.offset + data.size();
  if (s->failure.ok() && data.size() < req.length && s->received.BeforeEnd(end)) {
    if (s->size && *s->size == end) {
      // Short because the file ends there, as its size says.
      s->received.EndAt(end);
    } else {
      queueRead(s, end, req.length - static_cast<uint32_t>(data.size()));
    }
  }
  return true;
}

bool Client::ReadAll(const std::string& handle, std::string* out, Error* err, uint64_t max_bytes) {
  out->clear();
  if (!usable(err)) return false;
  send_buf_.clear();
  ReadState s(handle, out, max_bytes);
  return readToEnd(&s, err);
}

bool Client::ReadAllMatches(const std::string& handle, std::string_view expected, bool* same,
                            Error* err) {
  *same = false;
  if (!usable(err)) return false;
  send_buf_.clear();
  ReadState s(handle, expected);
  if (!readToEnd(&s, err)) return false;
  *same = !s.differs && s.received.end_known() && s.received.Length() == expected.size();
  return true;
}

bool Client::readToEnd(ReadState* s, Error* err) {
  for (;;) {
    // The window is topped up only when no reply is waiting in the buffer, so that an end of
    // file among the buffered replies is seen before more reads are asked for.
    if (!reader_.HasPacket()) {
      if (!sendReads(s, err)) break;
      if (s->outstanding.empty() && !s->fstat_id) return finishRead(s, err);
    }
    ReadRequest req;
    Reply reply;
    if (!nextReadReply(s, &req, &reply, err)) break;
    if (req.length == 0) continue;  // the FSTAT's reply alone
    if (!s->failure.ok() || s->differs) continue;
    if (!acceptRead(s, req, reply, err)) break;
  }
  s->KeepContiguous();
  return false;
}

bool Client::finishRead(ReadState* s, Error* err) {
  if (!s->failure.ok()) {
    *err = std::move(s->failure);
    s->KeepContiguous();
    return false;
  }
  if (s->out != nullptr) s->out->resize(std::min<uint64_t>(s->received.Length(), s->out->size()));
  return true;
}

}  // namespace sftp
