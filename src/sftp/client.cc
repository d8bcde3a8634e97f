#include "sftp/client.h"

#include <utility>

#include "sftp/protocol.h"
#include "sftp/status.h"

namespace sftp {
namespace {

// How long Close() waits for the server to end the session.
constexpr int kCloseWaitMs = 5000;

}  // namespace

Client::Client(Channel* channel) : channel_(channel), reader_(channel) {}

bool Client::fail(std::string text, std::string reason, std::string* err) {
  broken_ = true;
  broken_reason_ = std::move(reason);
  *err = std::move(text);
  return false;
}

bool Client::badReply(uint8_t request_type, const std::string& detail, std::string* err) {
  std::string text = "sftp: bad reply to " + PacketTypeName(request_type) + ": " + detail;
  return fail(text, text, err);
}

bool Client::usable(std::string* err) const {
  if (broken_) {
    *err = kConnectionLost;
    return false;
  }
  if (closed_) {
    *err = "sftp: the session is closed";
    return false;
  }
  if (!initialised_) {
    *err = "sftp: the session is not initialised";
    return false;
  }
  return true;
}

bool Client::Init(std::string* err) {
  if (initialised_ || broken_ || closed_) {
    *err = broken_   ? kConnectionLost
           : closed_ ? "sftp: the session is closed"
                     : "sftp: the session was already initialised";
    return false;
  }
  send_buf_.clear();
  PacketBuilder b(&send_buf_);
  b.Start(kFxpInit);
  b.PutU32(kProtocolVersion);
  b.Finish();
  std::string channel_err;
  if (!channel_->Write(send_buf_, &channel_err)) {
    return fail("sftp: sending the initialisation: " + channel_err, channel_err, err);
  }
  Packet packet;
  switch (reader_.Next(&packet, &channel_err)) {
    case PacketReader::Result::kOk:
      break;
    case PacketReader::Result::kEndOfStream:
      return fail("sftp: the server ended the session before sending its version", "end of stream",
                  err);
    case PacketReader::Result::kReadError:
      return fail("sftp: reading the version reply: " + channel_err, channel_err, err);
    case PacketReader::Result::kBadLength:
      return badReply(kFxpInit, channel_err, err);
  }
  if (packet.type != kFxpVersion) {
    std::string text = "sftp: the server answered the initialisation with " +
                       PacketTypeName(packet.type) + " instead of SSH_FXP_VERSION";
    return fail(text, text, err);
  }
  BodyParser body(packet.body);
  uint32_t version;
  if (!body.GetU32(&version)) return badReply(kFxpInit, "SSH_FXP_VERSION cut short", err);
  if (version != kProtocolVersion) {
    std::string text = "sftp: the server speaks protocol version " + std::to_string(version) +
                       "; version 3 is required";
    return fail(text, text, err);
  }
  // Extension pairs (name, data) may follow; they are kept so that callers can ask for one.
  while (body.remaining() > 0) {
    std::string_view name, data;
    if (!body.GetString(&name) || !body.GetString(&data)) {
      return badReply(kFxpInit, "SSH_FXP_VERSION extension cut short", err);
    }
    extensions_.emplace_back(name, data);
  }
  initialised_ = true;
  return true;
}

PacketBuilder Client::begin(uint8_t type, uint32_t* id) {
  send_buf_.clear();
  last_status_ = kFxOk;
  PacketBuilder b(&send_buf_);
  b.Start(type);
  *id = next_id_++;
  b.PutU32(*id);
  return b;
}

bool Client::flush(std::string* err) {
  std::string channel_err;
  bool ok = channel_->Write(send_buf_, &channel_err);
  send_buf_.clear();
  if (!ok) return fail(kConnectionLost, "sending a request: " + channel_err, err);
  return true;
}

bool Client::readReply(uint8_t request_type, Reply* reply, uint32_t* id, std::string* err) {
  Packet packet;
  std::string channel_err;
  switch (reader_.Next(&packet, &channel_err)) {
    case PacketReader::Result::kOk:
      break;
    case PacketReader::Result::kEndOfStream:
      return fail(kConnectionLost, "the server ended the session", err);
    case PacketReader::Result::kReadError:
      return fail(kConnectionLost, "reading a reply: " + channel_err, err);
    case PacketReader::Result::kBadLength:
      return badReply(request_type, channel_err, err);
  }
  BodyParser body(packet.body);
  if (!body.GetU32(id)) {
    return badReply(request_type, PacketTypeName(packet.type) + " without a request id", err);
  }
  reply->type = packet.type;
  reply->body = packet.body.substr(4);
  return true;
}

bool Client::roundTrip(uint8_t request_type, uint32_t id, Reply* reply, std::string* err) {
  if (!flush(err)) return false;
  uint32_t reply_id;
  if (!readReply(request_type, reply, &reply_id, err)) return false;
  if (reply_id != id) {
    return badReply(request_type,
                    "answer to request " + std::to_string(reply_id) + " while request " +
                        std::to_string(id) + " was waiting",
                    err);
  }
  return true;
}

bool Client::expectStatus(uint8_t request_type, const Reply& reply, std::string* err) {
  if (reply.type != kFxpStatus) {
    return badReply(request_type, PacketTypeName(reply.type) + " where SSH_FXP_STATUS was expected",
                    err);
  }
  uint32_t code;
  std::string_view message;
  if (!ParseStatusBody(reply.body, &code, &message)) {
    return badReply(request_type, "SSH_FXP_STATUS cut short", err);
  }
  if (code == kFxOk) return true;
  last_status_ = code;
  *err = StatusText(code, message);
  return false;
}

bool Client::expectHandle(uint8_t request_type, const Reply& reply, std::string* handle,
                          std::string* err) {
  if (reply.type == kFxpHandle) {
    BodyParser body(reply.body);
    std::string_view h;
    if (!body.GetString(&h)) return badReply(request_type, "SSH_FXP_HANDLE cut short", err);
    handle->assign(h);
    return true;
  }
  if (reply.type != kFxpStatus) {
    return badReply(
        request_type,
        PacketTypeName(reply.type) + " where SSH_FXP_HANDLE or SSH_FXP_STATUS was expected", err);
  }
  if (expectStatus(request_type, reply, err)) {
    return badReply(request_type, "status OK where a handle was expected", err);
  }
  return false;
}

bool Client::open(const std::string& path, uint32_t pflags, std::string* handle, std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(kFxpOpen, &id);
  b.PutString(path);
  b.PutU32(pflags);
  b.PutU32(0);  // empty attribute set: the server's defaults apply
  b.Finish();
  Reply reply;
  return roundTrip(kFxpOpen, id, &reply, err) && expectHandle(kFxpOpen, reply, handle, err);
}

bool Client::OpenRead(const std::string& path, std::string* handle, std::string* err) {
  return open(path, kFxfRead, handle, err);
}

bool Client::Create(const std::string& path, std::string* handle, std::string* err) {
  return open(path, kFxfRead | kFxfWrite | kFxfCreat | kFxfTrunc, handle, err);
}

bool Client::Write(const std::string& handle, uint64_t offset, std::string_view data,
                   std::string* err) {
  if (data.size() > kMaxDataPerRequest) {
    *err = "sftp: a write of " + std::to_string(data.size()) + " bytes exceeds the limit of " +
           std::to_string(kMaxDataPerRequest) + " bytes per request";
    return false;
  }
  if (!usable(err)) return false;
  // Reserved up front so that the data is copied once, straight into its place in the packet.
  send_buf_.reserve(32 + handle.size() + data.size());
  uint32_t id;
  PacketBuilder b = begin(kFxpWrite, &id);
  b.PutString(handle);
  b.PutU64(offset);
  b.PutString(data);
  b.Finish();
  Reply reply;
  return roundTrip(kFxpWrite, id, &reply, err) && expectStatus(kFxpWrite, reply, err);
}

bool Client::handleRequest(uint8_t type, const std::string& handle, std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(type, &id);
  b.PutString(handle);
  b.Finish();
  Reply reply;
  return roundTrip(type, id, &reply, err) && expectStatus(type, reply, err);
}

bool Client::CloseHandle(const std::string& handle, std::string* err) {
  return handleRequest(kFxpClose, handle, err);
}

bool Client::pathRequest(uint8_t type, const std::string& path, std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(type, &id);
  b.PutString(path);
  if (type == kFxpMkdir) b.PutU32(0);  // empty attribute set: the server's defaults apply
  b.Finish();
  Reply reply;
  return roundTrip(type, id, &reply, err) && expectStatus(type, reply, err);
}

bool Client::Mkdir(const std::string& path, std::string* err) {
  return pathRequest(kFxpMkdir, path, err);
}

bool Client::Remove(const std::string& path, std::string* err) {
  return pathRequest(kFxpRemove, path, err);
}

bool Client::Rmdir(const std::string& path, std::string* err) {
  return pathRequest(kFxpRmdir, path, err);
}

bool Client::attrsRequest(uint8_t type, const std::string& path, Attributes* attrs,
                          std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(type, &id);
  b.PutString(path);
  b.Finish();
  Reply reply;
  if (!roundTrip(type, id, &reply, err)) return false;
  if (reply.type == kFxpAttrs) {
    BodyParser body(reply.body);
    if (!ParseAttributes(&body, attrs)) return badReply(type, "SSH_FXP_ATTRS cut short", err);
    return true;
  }
  if (reply.type != kFxpStatus) {
    return badReply(
        type, PacketTypeName(reply.type) + " where SSH_FXP_ATTRS or SSH_FXP_STATUS was expected",
        err);
  }
  if (expectStatus(type, reply, err)) {
    return badReply(type, "status OK where attributes were expected", err);
  }
  return false;
}

bool Client::Stat(const std::string& path, Attributes* attrs, std::string* err) {
  return attrsRequest(kFxpStat, path, attrs, err);
}

bool Client::Lstat(const std::string& path, Attributes* attrs, std::string* err) {
  return attrsRequest(kFxpLstat, path, attrs, err);
}

bool Client::Rename(const std::string& old_path, const std::string& new_path, std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(kFxpRename, &id);
  b.PutString(old_path);
  b.PutString(new_path);
  b.Finish();
  Reply reply;
  return roundTrip(kFxpRename, id, &reply, err) && expectStatus(kFxpRename, reply, err);
}

bool Client::PosixRename(const std::string& old_path, const std::string& new_path,
                         std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(kFxpExtended, &id);
  b.PutString(kPosixRenameExtension);
  b.PutString(old_path);
  b.PutString(new_path);
  b.Finish();
  Reply reply;
  return roundTrip(kFxpExtended, id, &reply, err) && expectStatus(kFxpExtended, reply, err);
}

bool Client::HasExtension(std::string_view name) const {
  for (const auto& [extension, data] : extensions_) {
    if (extension == name) return true;
  }
  return false;
}

bool Client::OpenDir(const std::string& path, std::string* handle, std::string* err) {
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(kFxpOpendir, &id);
  b.PutString(path);
  b.Finish();
  Reply reply;
  return roundTrip(kFxpOpendir, id, &reply, err) && expectHandle(kFxpOpendir, reply, handle, err);
}

bool Client::ReadDir(const std::string& handle, std::vector<DirEntry>* entries, bool* eof,
                     std::string* err) {
  *eof = false;
  if (!usable(err)) return false;
  uint32_t id;
  PacketBuilder b = begin(kFxpReaddir, &id);
  b.PutString(handle);
  b.Finish();
  Reply reply;
  if (!roundTrip(kFxpReaddir, id, &reply, err)) return false;
  if (reply.type == kFxpStatus) {
    uint32_t code;
    std::string_view message;
    if (!ParseStatusBody(reply.body, &code, &message)) {
      return badReply(kFxpReaddir, "SSH_FXP_STATUS cut short", err);
    }
    if (code == kFxEof) {
      *eof = true;
      return true;
    }
    if (code == kFxOk) return badReply(kFxpReaddir, "status OK where names were expected", err);
    *err = StatusText(code, message);
    return false;
  }
  if (reply.type != kFxpName) {
    return badReply(
        kFxpReaddir,
        PacketTypeName(reply.type) + " where SSH_FXP_NAME or SSH_FXP_STATUS was expected", err);
  }
  BodyParser body(reply.body);
  uint32_t count;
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
    entries->push_back(std::move(entry));
  }
  return true;
}

bool Client::ListDir(const std::string& path, std::vector<DirEntry>* entries, std::string* err) {
  std::string handle;
  if (!OpenDir(path, &handle, err)) return false;
  bool eof = false;
  bool ok = true;
  while (ok && !eof) ok = ReadDir(handle, entries, &eof, err);
  std::string close_err;
  CloseHandle(handle, &close_err);
  return ok;
}

void Client::Close() {
  if (closed_) return;
  closed_ = true;
  channel_->SendEof();
  channel_->WaitClosed(kCloseWaitMs);
}

}  // namespace sftp
