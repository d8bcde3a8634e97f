/*
 * Carries out the request and reply exchange of an SFTP session over a Channel. A waiting request
 * passes usable(), is built in send_buf_ by begin() and a Fields callback, and leaves through
 * flush(); its answer comes back through nextPacket() and readReply() and is judged by
 * expectReply(). A Reply only views the reader's buffer, so its body must be parsed or copied
 * before the next read. The version exchange of StartInit() and Init() has to succeed first.
 * fail() and badReply() mark the session broken, after which new requests are turned away, whereas
 * a refusing status leaves it usable.
 */
#include "sftp/client.h"

#include <utility>

#include "sftp/protocol.h"
#include "sftp/status.h"

namespace sftp {
namespace {

// How long Close() waits for the server to end the session.
constexpr int kCloseWaitMs = 5000;


// Puts `strings` one after the other. The list must outlive the request that puts them.
std::function<void(PacketBuilder*)> stringFields(std::initializer_list<std::string_view> strings) {
  // Capturing the initializer_list copies a view, not the strings. Its backing array lives until
  // the end of the caller's full expression, which is long enough because the request is made
  // within that expression; the callback must not be stored for later.
  return [strings](PacketBuilder* b) {
    for (std::string_view s : strings) b->PutString(s);
  };
}

}  // namespace

Client::Client(Channel* channel) : channel_(channel), reader_(channel) {}

// Returns false in every case, so that callers can end with return fail(...). Only the present
// caller sees `error`; later requests get the plain connection-lost error from sessionUsable(),
// and `reason` remains for broken_reason().
bool Client::fail(Error error, std::string reason, Error* err) {
  broken_ = true;
  broken_reason_ = std::move(reason);
  *err = std::move(error);
  return false;
}

bool Client::badReply(uint8_t request_type, const std::string& detail, Error* err) {
  std::string text = "sftp: bad reply to " + PacketTypeName(request_type) + ": " + detail;
  return fail(Error::BadReply(text), text, err);
}

bool Client::usable(Error* err) const {
  if (!sessionUsable(err)) return false;
  // A waiting request takes the next packet as its own answer, which could belong to a queued
  // request instead. It would also start by clearing send_buf_, where queued requests may still be
  // waiting to be sent.
  if (!queued_.empty()) {
    *err = Error::Local("sftp: queued requests are still outstanding");
    return false;
  }
  return true;
}

bool Client::sessionUsable(Error* err) const {
  // Broken is tested before closed, so a session that broke and was closed afterwards still
  // reports the lost connection.
  if (broken_) {
    *err = Error::ConnectionLost();
    return false;
  }
  if (closed_) {
    *err = Error::Local(kSessionClosed);
    return false;
  }
  if (!initialised_) {
    *err = Error::Local("sftp: the session is not initialised");
    return false;
  }
  return true;
}

bool Client::StartInit(Error* err) {
  if (broken_) {
    *err = Error::ConnectionLost();
    return false;
  }
  if (closed_ || initialised_ || init_sent_) {
    *err = Error::Local(closed_ ? kSessionClosed : "sftp: the session was already initialised");
    return false;
  }
  send_buf_.clear();
  PacketBuilder b(&send_buf_);
  b.Start(kFxpInit);
  b.PutU32(kProtocolVersion);
  b.Finish();
  std::string channel_err;
  const bool sent = channel_->Write(send_buf_, &channel_err);
  send_buf_.clear();
  if (!sent) {
    return fail(Error::ConnectionLost("sftp: sending the initialisation: " + channel_err),
                channel_err, err);
  }
  // Set only once the packet is out. Init() looks at this flag to decide whether it must send the
  // packet itself or just wait for the reply.
  init_sent_ = true;
  return true;
}

bool Client::Init(Error* err) {
  if (!init_sent_ && !StartInit(err)) return false;
  // StartInit() makes these checks too, but it is skipped when init_sent_ is already set. A second
  // Init(), or one that follows Close(), is therefore caught here, before it would wait for a
  // version reply that is not coming.
  if (broken_) {
    *err = Error::ConnectionLost();
    return false;
  }
  if (closed_ || initialised_) {
    *err = Error::Local(closed_ ? kSessionClosed : "sftp: the session was already initialised");
    return false;
  }
  Packet packet;
  if (!nextPacket(kFxpInit, &packet, err) || !acceptVersion(packet, err)) return false;
  initialised_ = true;
  return true;
}

bool Client::acceptVersion(const Packet& packet, Error* err) {
  if (packet.type != kFxpVersion) {
    std::string text = "sftp: the server answered the initialisation with " +
                       PacketTypeName(packet.type) + " instead of SSH_FXP_VERSION";
    return fail(Error::BadReply(text), text, err);
  }
  // SSH_FXP_VERSION has no request id: the version number is the first field of the body. This is
  // why Init() uses nextPacket() directly and not readReply(), which would take the version for an
  // id.
  BodyParser body(packet.body);
  uint32_t version;
  if (!body.GetU32(&version)) return badReply(kFxpInit, "SSH_FXP_VERSION cut short", err);
  if (version != kProtocolVersion) {
    std::string text = "sftp: the server speaks protocol version " + std::to_string(version) +
                       "; version 3 is required";
    return fail(Error::BadReply(text), text, err);
  }
  // Extension pairs (name, data) may follow; they are kept so that callers can ask for one.
  while (body.remaining() > 0) {
    std::string_view name, data;
    if (!body.GetString(&name) || !body.GetString(&data)) {
      return badReply(kFxpInit, "SSH_FXP_VERSION extension cut short", err);
    }
    // The pair is stored as strings of its own, since name and data view the reader's buffer,
    // which the next read reuses.
    extensions_.emplace_back(name, data);
  }
  return true;
}

// Clears whatever send_buf_ held, then writes the type and the next id; ids are drawn from one
// counter that starts at 1. The builder appends to send_buf_, so the caller must put the remaining
// fields and call Finish() before flush().
PacketBuilder Client::begin(uint8_t type, uint32_t* id) {
  send_buf_.clear();
  PacketBuilder b(&send_buf_);
  b.Start(type);
  *id = next_id_++;
  b.PutU32(*id);
  return b;
}

bool Client::flush(Error* err) {
  std::string channel_err;
  bool ok = channel_->Write(send_buf_, &channel_err);
  // Cleared after a failed write as well: part of the data may have gone out, and the session is
  // broken from here on.
  send_buf_.clear();
  if (!ok) {
    return fail(Error::ConnectionLost(), "sending a request: " + channel_err, err);
  }
  return true;
}

bool Client::nextPacket(uint8_t request_type, Packet* packet, Error* err) {
  // A session that never started is reported with its reason, since the operator has nothing
  // else to go by; later, every failed request reads "connection lost".
  const bool starting = request_type == kFxpInit;
  std::string channel_err, reason;
  switch (reader_.Next(packet, &channel_err)) {
    case PacketReader::Result::kOk:
      return true;
    case PacketReader::Result::kEndOfStream:
      reason = starting ? "the server ended the session before sending its version"
                        : "the server ended the session";
      break;
    case PacketReader::Result::kReadError:
      reason = (starting ? "reading the version reply: " : "reading a reply: ") + channel_err;
      break;
    case PacketReader::Result::kBadLength:
      // An impossible length is a malformed reply and not a lost connection, so this case returns
      // at once with a bad-reply error instead of joining the others below.
      return badReply(request_type, channel_err, err);
  }
  return fail(starting ? Error::ConnectionLost("sftp: " + reason) : Error::ConnectionLost(), reason,
              err);
}

bool Client::readReply(uint8_t request_type, Reply* reply, uint32_t* id, Error* err) {
  Packet packet;
  if (!nextPacket(request_type, &packet, err)) return false;
  BodyParser body(packet.body);
  if (!body.GetU32(id)) {
    return badReply(request_type, PacketTypeName(packet.type) + " without a request id", err);
  }
  reply->type = packet.type;
  // The id was read, so the body has at least four bytes and substr(4) stays in range. A reply
  // that holds nothing but an id gives an empty body.
  reply->body = packet.body.substr(4);
  return true;
}

bool Client::roundTrip(uint8_t request_type, uint32_t id, Reply* reply, Error* err,
                       const std::function<void()>& while_waiting) {
  if (!flush(err)) return false;
  if (while_waiting) while_waiting();
  uint32_t reply_id;
  if (!readReply(request_type, reply, &reply_id, err)) return false;
  // Only one request is outstanding in the waiting form, so a different id means that the two
  // sides are out of step. An answer to request 6 while 7 waits breaks the session, as no later
  // reply could be matched with confidence.
  if (reply_id != id) {
    return badReply(request_type,
                    "answer to request " + std::to_string(reply_id) + " while request " +
                        std::to_string(id) + " was waiting",
                    err);
  }
  return true;
}

Client::Answer Client::expectReply(uint8_t request_type, const Reply& reply, uint8_t want,
                                   bool eof_ends, const char* ok_detail, Error* err) {
  // A status is not accepted here even when it is the wanted type, because its code still has to
  // be read below.
  if (reply.type == want && want != kFxpStatus) return Answer::kWanted;
  if (reply.type != kFxpStatus) {
    std::string expected = PacketTypeName(want);
    if (want != kFxpStatus) expected += " or SSH_FXP_STATUS";
    badReply(request_type, PacketTypeName(reply.type) + " where " + expected + " was expected",
             err);
    return Answer::kFailed;
  }
  uint32_t code;
  std::string_view message;
  if (!ParseStatusBody(reply.body, &code, &message)) {
    badReply(request_type, "SSH_FXP_STATUS cut short", err);
    return Answer::kFailed;
  }
  if (code == kFxOk) {
    if (want == kFxpStatus) return Answer::kWanted;
    // Reached only when `want` is something other than a status, so callers that want a status may
    // pass a null `ok_detail`.
    badReply(request_type, ok_detail, err);
    return Answer::kFailed;
  }
  // Without `eof_ends`, an end-of-file status falls through and becomes a refusal like other
  // failure codes.
  if (code == kFxEof && eof_ends) return Answer::kEndOfFile;
  *err = Error::Refused(code, StatusText(code, message));
  return Answer::kFailed;
}

bool Client::request(uint8_t type, const Fields& fields, Reply* reply, Error* err,
                     const std::function<void()>& while_waiting) {
  // Must come before begin(), which clears the send buffer and uses up an id.
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(type, &id);
  fields(&b);
  b.Finish();
  return roundTrip(type, id, reply, err, while_waiting);
}

bool Client::request(uint8_t type, std::initializer_list<std::string_view> strings, Reply* reply,
                     Error* err) {
  return request(type, stringFields(strings), reply, err);
}

bool Client::requestStatus(uint8_t type, const Fields& fields, Error* err,
                           const std::function<void()>& while_waiting) {
  Reply reply;
  return request(type, fields, &reply, err, while_waiting) &&
         expectReply(type, reply, kFxpStatus, /*eof_ends=*/false, nullptr, err) == Answer::kWanted;
}

bool Client::requestStatus(uint8_t type, std::initializer_list<std::string_view> strings,
                           Error* err) {
  return requestStatus(type, stringFields(strings), err);
}

bool Client::expectHandle(uint8_t request_type, const Reply& reply, std::string* handle,
                          Error* err, uint32_t request_id) {
  if (expectReply(request_type, reply, kFxpHandle, /*eof_ends=*/false,
                  "status OK where a handle was expected", err) != Answer::kWanted) {
    return false;
  }
  BodyParser body(reply.body);
  std::string_view h;
  if (!body.GetString(&h)) return badReply(request_type, "SSH_FXP_HANDLE cut short", err);
  // Records the handle as open with no CLOSE queued, or finds the entry that already has the same
  // bytes.
  auto [at, added] = open_handles_.emplace(h, kWaitingRequest);
  if (!added) {
    // Ids tell which request the server got first. If the CLOSE has id 7, an open with id 9 may
    // receive the same name, since the handle was closed by then; an open with id 5 may not, as
    // the file was still open. A waiting request passes the largest id, so it accepts a name whose
    // CLOSE was queued, but not one with no CLOSE queued.
    const uint32_t close_id = at->second;
    if (close_id == kWaitingRequest || close_id > request_id) {
      return badReply(request_type,
                      "SSH_FXP_HANDLE \"" + std::string(h) + "\", a handle that is still open",
                      err);
    }
    at->second = kWaitingRequest;  // closed before this request: the name is free again
  }
  handle->assign(h);
  return true;
}

bool Client::open(const std::string& path, uint32_t pflags, std::string* handle, Error* err) {
  Reply reply;
  return request(kFxpOpen, openFields(path, pflags), &reply, err) &&
         expectHandle(kFxpOpen, reply, handle, err);
}

Client::Fields Client::openFields(const std::string& path, uint32_t pflags,
                                  std::optional<uint32_t> permissions) {
  return [&path, pflags, permissions](PacketBuilder* b) {
    b->PutString(path);
    b->PutU32(pflags);
    if (!permissions) {
      b->PutU32(0);  // empty attribute set: the server's defaults apply
      return;
    }
    b->PutU32(kAttrPermissions);
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 is sent as
    // 0644.
    b->PutU32(*permissions & 07777);
  };
}

Client::Fields Client::writeFields(const std::string& handle, uint64_t offset,
                                   std::string_view data) {
  // The handle is held by reference and `data` as a pointer and length, so the block itself is not
  // copied until the callback runs.
  return [&handle, offset, data](PacketBuilder* b) {
    b->PutString(handle);
    b->PutU64(offset);
    b->PutString(data);
  };
}

Client::Fields Client::mkdirFields(const std::string& path) {
  return [&path](PacketBuilder* b) {
    b->PutString(path);
    b->PutU32(0);  // empty attribute set: the server's defaults apply
  };
}

Error Client::writeTooLarge(size_t size) {
  // The limit itself is allowed: with 32768 bytes per request, 32768 passes and 32769 is refused.
  if (size <= kMaxDataPerRequest) return Error();
  return Error::Local("sftp: a write of " + std::to_string(size) + " bytes exceeds the limit of " +
                      std::to_string(kMaxDataPerRequest) + " bytes per request");
}

bool Client::OpenRead(const std::string& path, std::string* handle, Error* err) {
  return open(path, kFxfRead, handle, err);
}

bool Client::Create(const std::string& path, std::string* handle, Error* err) {
  return open(path, kCreateFlags, handle, err);
}

bool Client::Overwrite(const std::string& path, std::string* handle, Error* err) {
  return open(path, kOverwriteFlags, handle, err);
}

bool Client::Write(const std::string& handle, uint64_t offset, std::string_view data, Error* err,
                   const std::function<void()>& while_waiting) {
  if (Error too_large = writeTooLarge(data.size()); !too_large.ok()) {
    *err = std::move(too_large);
    return false;
  }
  // Reserved up front so that the data is copied once, straight into its place in the packet.
  send_buf_.reserve(32 + handle.size() + data.size());
  // The 32 above covers the fixed part of the packet: length 4, type 1, id 4, handle length 4,
  // offset 8 and data length 4 make 25 bytes.
  return requestStatus(kFxpWrite, writeFields(handle, offset, data), err, while_waiting);
}

bool Client::CloseHandle(const std::string& handle, Error* err) {
  // Forgotten before the request goes out, so that the same name given for a later open passes the
  // check in expectHandle().
  open_handles_.erase(handle);
  return requestStatus(kFxpClose, {handle}, err);
}

bool Client::Mkdir(const std::string& path, Error* err) {
  return requestStatus(kFxpMkdir, mkdirFields(path), err);
}

bool Client::Remove(const std::string& path, Error* err) {
  return requestStatus(kFxpRemove, {path}, err);
}

bool Client::Rmdir(const std::string& path, Error* err) {
  return requestStatus(kFxpRmdir, {path}, err);
}

bool Client::attrsRequest(uint8_t type, const std::string& path, Attributes* attrs, Error* err) {
  Reply reply;
  if (!request(type, {path}, &reply, err)) return false;
  if (expectReply(type, reply, kFxpAttrs, /*eof_ends=*/false,
                  "status OK where attributes were expected", err) != Answer::kWanted) {
    return false;
  }
  BodyParser body(reply.body);
  if (!ParseAttributes(&body, attrs)) return badReply(type, "SSH_FXP_ATTRS cut short", err);
  return true;
}

bool Client::Stat(const std::string& path, Attributes* attrs, Error* err) {
  return attrsRequest(kFxpStat, path, attrs, err);
}

bool Client::Lstat(const std::string& path, Attributes* attrs, Error* err) {
  return attrsRequest(kFxpLstat, path, attrs, err);
}

bool Client::Rename(const std::string& old_path, const std::string& new_path, Error* err) {
  return requestStatus(kFxpRename, {old_path, new_path}, err);
}

bool Client::PosixRename(const std::string& old_path, const std::string& new_path, Error* err) {
  // An extended request names its extension in the first string, ahead of the extension's own
  // arguments.
  return requestStatus(kFxpExtended, {kPosixRenameExtension, old_path, new_path}, err);
}

bool Client::GetLimits(Limits* limits, Error* err) {
  Reply reply;
  if (!request(kFxpExtended, {kLimitsExtension}, &reply, err) ||
      expectReply(kFxpExtended, reply, kFxpExtendedReply, /*eof_ends=*/false,
                  "status OK where the limits were expected", err) != Answer::kWanted) {
    return false;
  }
  BodyParser body(reply.body);
  // The four numbers are read in wire order, so these calls cannot be rearranged. A reply cut
  // short leaves the fields read before the cut already set in *limits.
  if (!body.GetU64(&limits->max_packet_length) || !body.GetU64(&limits->max_read_length) ||
      !body.GetU64(&limits->max_write_length) || !body.GetU64(&limits->max_open_handles)) {
    return badReply(kFxpExtended, "SSH_FXP_EXTENDED_REPLY cut short", err);
  }
  return true;
}

bool Client::HasExtension(std::string_view name) const {
  // Before the version reply has been taken the list is empty, so the answer is false for any
  // name.
  for (const auto& [extension, data] : extensions_) {
    if (extension == name) return true;
  }
  return false;
}

bool Client::OpenDir(const std::string& path, std::string* handle, Error* err) {
  Reply reply;
  return request(kFxpOpendir, {path}, &reply, err) && expectHandle(kFxpOpendir, reply, handle, err);
}

bool Client::ReadDir(const std::string& handle, std::vector<DirEntry>* entries, bool* eof,
                     Error* err) {
  *eof = false;
  Reply reply;
  if (!request(kFxpReaddir, {handle}, &reply, err)) return false;
  // The end-of-file status is the normal end of a listing, so it is told apart from a refusal
  // here.
  switch (expectReply(kFxpReaddir, reply, kFxpName, /*eof_ends=*/true,
                      "status OK where names were expected", err)) {
    case Answer::kWanted:
      break;
    case Answer::kEndOfFile:
      *eof = true;
      return true;
    case Answer::kFailed:
      return false;
  }
  BodyParser body(reply.body);
  uint32_t count;
  // A count of 0 returns true with *eof still false; only the end-of-file status ends a listing.
  if (!body.GetU32(&count)) return badReply(kFxpReaddir, "SSH_FXP_NAME cut short", err);
  // Each entry takes at least twelve bytes, so an absurd count ends with the body.
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view name, long_name;
    DirEntry entry;
    if (!body.GetString(&name) || !body.GetString(&long_name) ||
        !ParseAttributes(&body, &entry.attrs)) {
      return badReply(kFxpReaddir, "SSH_FXP_NAME cut short", err);
    }
    entry.name.assign(name);
    entry.long_name.assign(long_name);
    // Entries are appended as they are decoded, so those ahead of a damaged one stay in *entries
    // when the call fails.
    entries->push_back(std::move(entry));
  }
  return true;
}

bool Client::ListDir(const std::string& path, std::vector<DirEntry>* entries, Error* err) {
  std::string handle;
  if (!OpenDir(path, &handle, err)) return false;
  bool eof = false;
  bool ok = true;
  while (ok && !eof) ok = ReadDir(handle, entries, &eof, err);
  // The close gets an error of its own so that it cannot overwrite the reason a failed ReadDir()
  // left in *err. It is attempted after a failure too, because a refused read leaves the session
  // usable and the handle open on the server.
  Error close_err;
  CloseHandle(handle, &close_err);
  return ok;
}

void Client::Close() {
  if (closed_) return;
  closed_ = true;
  // The end of input has to go first: it is what prompts the server to end the session that the
  // next call waits for.
  channel_->SendEof();
  channel_->WaitClosed(kCloseWaitMs);
}

}  // namespace sftp
