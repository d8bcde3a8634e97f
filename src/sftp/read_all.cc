// Client::ReadAll: reading a whole file with several read requests in flight.
#include <algorithm>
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

void Client::queueRead(const std::string& handle, uint64_t offset, uint32_t length,
                       std::vector<ReadRequest>* outstanding) {
  PacketBuilder b(&send_buf_);
  b.Start(kFxpRead);
  uint32_t id = next_id_++;
  b.PutU32(id);
  b.PutString(handle);
  b.PutU64(offset);
  b.PutU32(length);
  b.Finish();
  outstanding->push_back({id, offset, length});
}

bool Client::ReadAll(const std::string& handle, std::string* out, Error* err, uint64_t max_bytes) {
  out->clear();
  if (!usable(err)) return false;
  send_buf_.clear();

  // Requests are queued in send_buf_ and sent together just before the client would otherwise
  // wait, so a batch of requests costs one write of the channel. Invariant: the requests not yet
  // sent are the last `unsent` entries of `outstanding`.
  std::vector<ReadRequest> outstanding;
  outstanding.reserve(kMaxReadsInFlight);
  size_t unsent = 0;
  uint64_t next_offset = 0;
  // Short replies leave gaps, which are asked for again, so every byte below the reported end of
  // the file arrives before the loop ends.
  ReceivedRanges received;
  // The first refusal. Once set, no request is made and the replies still owed are drained, so
  // the session stays in step.
  Error failure;

  auto broken = [&]() {
    out->resize(std::min<uint64_t>(received.contiguous(), out->size()));
    return false;
  };

  while (true) {
    // The window is topped up only when no reply is waiting in the buffer, so that an end of
    // file among the buffered replies is seen before more reads are asked for.
    if (!reader_.HasPacket()) {
      // A read that starts at max_bytes is enough to tell a file that goes on beyond it.
      while (failure.ok() && !received.end_known() && outstanding.size() < kMaxReadsInFlight &&
             next_offset <= max_bytes) {
        queueRead(handle, next_offset, kMaxDataPerRequest, &outstanding);
        ++unsent;
        next_offset += kMaxDataPerRequest;
      }
      if (outstanding.empty()) break;
      if (unsent > 0) {
        if (!flush(err)) return broken();
        unsent = 0;
      }
    }

    Reply reply;
    uint32_t id;
    if (!readReply(kFxpRead, &reply, &id, err)) return broken();
    auto it = std::find_if(outstanding.begin(), outstanding.end() - unsent,
                           [id](const ReadRequest& r) { return r.id == id; });
    if (it == outstanding.end() - unsent) {
      badReply(kFxpRead, "answer to request " + std::to_string(id) + ", which is not waiting", err);
      return broken();
    }
    const ReadRequest req = *it;
    outstanding.erase(it);
    if (!failure.ok()) continue;

    Error reply_err;
    switch (expectReply(kFxpRead, reply, kFxpData, /*eof_ends=*/true,
                        "status OK where data was expected", &reply_err)) {
      case Answer::kWanted:
        break;
      case Answer::kEndOfFile:
        received.EndAt(req.offset);
        continue;
      case Answer::kFailed:
        if (!reply_err.IsRefused()) {
          *err = std::move(reply_err);
          return broken();
        }
        failure = std::move(reply_err);
        // Requests not yet sent are dropped rather than sent and drained.
        outstanding.resize(outstanding.size() - unsent);
        send_buf_.clear();
        unsent = 0;
        continue;
    }
    BodyParser body(reply.body);
    std::string_view data;
    if (!body.GetString(&data)) {
      badReply(kFxpRead, "SSH_FXP_DATA cut short", err);
      return broken();
    }
    if (data.size() > req.length) {
      badReply(kFxpRead,
               std::to_string(data.size()) + " bytes of data for a read of " +
                   std::to_string(req.length),
               err);
      return broken();
    }
    if (data.empty()) {
      // No data at all is taken as the end of the file; asking again could go on forever.
      received.EndAt(req.offset);
      continue;
    }
    const uint64_t end = req.offset + data.size();
    if (end > max_bytes) {
      failure = Error::TooLarge(std::string("the file is larger than ")
                                    .append(std::to_string(max_bytes))
                                    .append(" bytes"));
      data = data.substr(0, static_cast<size_t>(std::max(req.offset, max_bytes) - req.offset));
      place(out, req.offset, data, max_bytes);
      received.Add(req.offset, data.size());
      outstanding.resize(outstanding.size() - unsent);
      send_buf_.clear();
      unsent = 0;
      continue;
    }
    place(out, req.offset, data, max_bytes);
    received.Add(req.offset, data.size());
    if (data.size() < req.length && received.BeforeEnd(end)) {
      queueRead(handle, end, req.length - static_cast<uint32_t>(data.size()), &outstanding);
      ++unsent;
    }
  }

  if (!failure.ok()) {
    *err = std::move(failure);
    out->resize(std::min<uint64_t>(received.contiguous(), out->size()));
    return false;
  }
  out->resize(std::min<uint64_t>(received.Length(), out->size()));
  return true;
}

}  // namespace sftp
