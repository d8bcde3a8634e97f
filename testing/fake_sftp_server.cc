/*
 * Implements an in-memory server that speaks the SFTP wire format through the Channel calls.
 * Write() buffers the client's bytes, cuts them into packets, records each one and queues a reply,
 * which Read() later copies out. A reply comes from the script if it claims the request, otherwise
 * from answer(), which checks the refusals and then works on the node map. Sessions built from one
 * another share that map and its order counter, while handles, queues and counters belong to each
 * session.
 */
#include "testing/fake_sftp_server.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "sftp/protocol.h"
#include "sftp/wire.h"

namespace sftp {

std::string U32(uint32_t v) {
  std::string s;
  PacketBuilder(&s).PutU32(v);
  return s;
}

std::string U64(uint64_t v) {
  std::string s;
  PacketBuilder(&s).PutU64(v);
  return s;
}

std::string Str(std::string_view v) {
  return U32(static_cast<uint32_t>(v.size())) + std::string(v);
}

// The length field counts the type byte and the body but not itself: a 4-byte body gets the length
// 5, and 9 bytes go out.
std::string RawPacket(uint8_t type, std::string_view body) {
  return U32(static_cast<uint32_t>(body.size() + 1)) + static_cast<char>(type) + std::string(body);
}

// The last string is the language tag that the protocol puts after the message.
std::string RawStatus(uint32_t id, uint32_t code, std::string_view message) {
  return RawPacket(kFxpStatus, U32(id) + U32(code) + Str(message) + Str("en"));
}

std::string RawHandle(uint32_t id, std::string_view handle) {
  return RawPacket(kFxpHandle, U32(id) + Str(handle));
}

std::string RawData(uint32_t id, std::string_view data) {
  return RawPacket(kFxpData, U32(id) + Str(data));
}

namespace {

// The leading octal digits hold the POSIX file type (04 directory, 010 regular file, 012 symbolic
// link), the last three the permissions.
constexpr uint32_t kDirMode = 040755;
constexpr uint32_t kFileMode = 0100644;
constexpr uint32_t kLinkMode = 0120777;

// The texts are indexed by the status code, so their order has to follow the codes 0 to 4; any
// higher code gets "Error".
std::string status(uint32_t id, uint32_t code) {
  static const char* const kMessages[] = {"Success", "End of file", "No such file",
                                          "Permission denied", "Failure"};
  return RawStatus(id, code, code < 5 ? kMessages[code] : "Error");
}

// Decodes the old and the new path that end both renames, RENAME and posix-rename@openssh.com.
bool decodeRenamePaths(BodyParser* body, RecordedRequest* r) {
  std::string_view s;
  if (!body->GetString(&s)) return false;
  r->path = s;
  if (!body->GetString(&s)) return false;
  r->new_path = s;
  // Bytes left over after the second path make the request malformed.
  return body->remaining() == 0;
}

// Decodes one request packet (without its length field). Returns false when it is malformed.
bool decode(std::string_view packet, RecordedRequest* r) {
  // Needs at least one byte; Write() rules out a zero length before it calls this.
  r->type = static_cast<uint8_t>(packet[0]);
  BodyParser body(packet.substr(1));
  // INIT has no request id. Extension pairs after the version are left unread and do not make it
  // malformed.
  if (r->type == kFxpInit) return body.GetU32(&r->id);  // the version, kept in `id`
  if (!body.GetU32(&r->id)) return false;
  std::string_view s;
  switch (r->type) {
    case kFxpOpen:
    case kFxpMkdir:
      if (!body.GetString(&s)) return false;
      r->path = s;
      if (r->type == kFxpOpen && !body.GetU32(&r->pflags)) return false;
      // remaining() counts from the end of the packet, so the type byte at its front needs no
      // correction: with 30 bytes and 8 remaining, the attributes start at 22. Fewer than 4 bytes
      // could not hold the flags word.
      r->attrs = std::string(packet.substr(packet.size() - body.remaining()));
      return r->attrs.size() >= 4;
    case kFxpRename:
      return decodeRenamePaths(&body, r);
    case kFxpExtended:
      if (!body.GetString(&s)) return false;
      r->extension = s;
      // Other extensions are accepted with just their name decoded; their payload can still be
      // found in `raw`.
      if (r->extension != "posix-rename@openssh.com") return true;
      return decodeRenamePaths(&body, r);
    case kFxpStat:
    case kFxpLstat:
    case kFxpOpendir:
    case kFxpRemove:
    case kFxpRmdir:
      if (!body.GetString(&s)) return false;
      r->path = s;
      return body.remaining() == 0;
    case kFxpClose:
    case kFxpReaddir:
    case kFxpFstat:
      if (!body.GetString(&s)) return false;
      r->handle = s;
      return body.remaining() == 0;
    case kFxpRead:
      if (!body.GetString(&s) || !body.GetU64(&r->offset) || !body.GetU32(&r->length)) {
        return false;
      }
      r->handle = s;
      return body.remaining() == 0;
    case kFxpWrite:
      if (!body.GetString(&s)) return false;
      // Copied before `s` is used again for the data below.
      r->handle = s;
      if (!body.GetU64(&r->offset) || !body.GetString(&s)) return false;
      r->data = s;
      return body.remaining() == 0;
  }
  // A type not listed above counts as malformed too, and Write() records it with type 0.
  return false;
}

}  // namespace

// nodes_ and next_order_ are references into *tree_, so tree_ must stay declared ahead of them.
// The root is the empty path, which parentOf() gives for a name without a slash; without it no
// top-level file or directory could be created by a request.
FakeServer::FakeServer()
    : tree_(std::make_shared<SharedTree>()), nodes_(tree_->nodes), next_order_(tree_->next_order) {
  nodes_[""] = Node{true, "", next_order_++, ""};
}

// Copies the pointer and not the nodes, so a change made by either session shows in the other at
// once. The root already exists and is not assigned again.
FakeServer::FakeServer(FakeServer& other)
    : tree_(other.tree_), nodes_(tree_->nodes), next_order_(tree_->next_order) {}

// Assignment replaces a node already at `path`, along with its mode, owner and place in listings.
// The parent is not checked here, unlike in the MKDIR request.
void FakeServer::AddDir(const std::string& path) {
  nodes_[path] = Node{true, "", next_order_++, ""};
}

void FakeServer::AddFile(const std::string& path, std::string content) {
  nodes_[path] = Node{false, std::move(content), next_order_++, ""};
}

void FakeServer::AddLink(const std::string& path, const std::string& target) {
  nodes_[path] = Node{false, "", next_order_++, target};
}

// Follows a single step: a link to another link gives the second link's path. The target may be
// missing, so callers look the result up again.
std::string FakeServer::follow(const std::string& path) const {
  auto it = nodes_.find(path);
  return it != nodes_.end() && !it->second.link.empty() ? it->second.link : path;
}

bool FakeServer::IsDir(const std::string& path) const {
  auto it = nodes_.find(path);
  return it != nodes_.end() && it->second.dir;
}

std::string FakeServer::Content(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? "" : it->second.content;
}

// set_extensions() replaces the whole list, so it has to come before this call when both are used.
// With 0 the extension is announced, but its request is still answered as unsupported.
void FakeServer::AnnounceLimits(uint64_t max_open_handles) {
  extensions_.emplace_back(kLimitsExtension, "1");
  announced_handles_ = max_open_handles;
}

// Remembers paths, not nodes: a file later renamed onto one of them counts as live, and one
// created at a new path does not.
void FakeServer::MarkLive() {
  live_.clear();
  for (const auto& [path, node] : nodes_) {
    if (!node.dir && node.link.empty()) live_.insert(path);
  }
}

uint32_t FakeServer::Mode(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? 0 : it->second.mode;
}

// One refusal is kept for each pair of type and path; a later call for the same pair replaces it.
void FakeServer::Refuse(uint8_t type, const std::string& path, uint32_t code, std::string message) {
  refusals_[{type, path}] = {code, std::move(message)};
}

// The limit is compared with the whole record, so earlier requests count: with 3 already recorded,
// a limit of 5 leaves two more to be answered.
void FakeServer::EndStreamAfter(size_t requests, std::string read_error) {
  end_after_ = requests;
  read_error_ = std::move(read_error);
}

// "a/b/c" gives "a/b" and "a" gives "". The root is therefore its own parent, which childrenOf()
// has to guard against.
std::string FakeServer::parentOf(const std::string& path) const {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Returns bare names in the order the nodes were made, not in path order. For the directory "a/b"
// the prefix cut off is 4 characters, so "a/b/c" becomes "c".
std::vector<std::string> FakeServer::childrenOf(const std::string& dir) const {
  std::vector<std::pair<uint64_t, std::string>> found;
  for (const auto& [path, node] : nodes_) {
    if (!path.empty() && path != dir && parentOf(path) == dir) {
      found.emplace_back(node.order, path.substr(dir.empty() ? 0 : dir.size() + 1));
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

std::string FakeServer::attrsOf(const Node& node, bool listing) const {
  if (listing && list_without_permissions_) return U32(kAttrSize) + U64(node.content.size());
  // The link test comes first because a link has `dir` false and would pass for a file. For files
  // only the type bits of kFileMode are kept, so mode 0600 is reported as 0100600.
  const uint32_t mode = !node.link.empty() ? kLinkMode
                        : node.dir          ? kDirMode
                                            : (kFileMode & ~07777u) | node.mode;
  // The fields must follow in the protocol's fixed order: size, uid and gid, permissions.
  if (const auto& owner = node.owner ? node.owner : default_owner_) {
    return U32(kAttrSize | kAttrUidGid | kAttrPermissions) + U64(node.content.size()) +
           U32(owner->first) + U32(owner->second) + U32(mode);
  }
  return U32(kAttrSize | kAttrPermissions) + U64(node.content.size()) + U32(mode);
}

bool FakeServer::refused(const RecordedRequest& r, const std::string& path,
                         std::string* reply) const {
  // answer() calls this before any link is followed, so a refusal set on a link's target does not
  // catch an OPEN of the link itself.
  auto it = refusals_.find({r.type, path});
  if (it == refusals_.end()) return false;
  *reply = RawStatus(r.id, it->second.first, it->second.second);
  return true;
}

std::string FakeServer::answer(const RecordedRequest& r) {
  std::string path = r.path;
  // From here on `path` is the one stored when the handle was opened, which lets refusals and
  // lookups treat both kinds of request alike.
  if (!r.handle.empty()) {
    auto h = handles_.find(r.handle);
    if (h == handles_.end()) return RawStatus(r.id, kFxFailure, "Bad handle");
    path = h->second.path;
  }
  std::string reply;
  // Comes before anything is changed: a refused CLOSE, for instance, leaves its handle open.
  if (refused(r, path, &reply)) return reply;
  auto node = nodes_.find(path);
  const bool exists = node != nodes_.end();
  switch (r.type) {
    case kFxpOpen:
      return answerOpen(r);
    case kFxpRead:
      return answerRead(r);
    case kFxpWrite:
      return answerWrite(r);
    case kFxpClose: {
      auto h = handles_.find(r.handle);
      // The flag lives in the handle's entry, so it is read before the entry is erased.
      if (h != handles_.end() && h->second.emptied_live) --live_emptied_;
      handles_.erase(r.handle);
      return status(r.id, kFxOk);
    }
    case kFxpStat: {
      auto target = nodes_.find(follow(path));
      if (target == nodes_.end()) return status(r.id, kFxNoSuchFile);
      return RawPacket(kFxpAttrs, U32(r.id) + attrsOf(target->second, false));
    }
    // Links are not followed here. A handle holds a path rather than a node, so FSTAT finds
    // nothing once the open file has been renamed or removed.
    case kFxpLstat:
    case kFxpFstat:
      if (!exists) return status(r.id, kFxNoSuchFile);
      return RawPacket(kFxpAttrs, U32(r.id) + attrsOf(node->second, false));
    case kFxpRename:
      return answerRename(r, path, r.new_path);
    case kFxpExtended:
      if (r.extension == kLimitsExtension && announced_handles_ > 0) {
        return RawPacket(kFxpExtendedReply,
                         U32(r.id) + U64(0) + U64(0) + U64(0) + U64(announced_handles_));
      }
      if (r.extension != "posix-rename@openssh.com") return status(r.id, kFxOpUnsupported);
      return answerRename(r, path, r.new_path);
    case kFxpOpendir: {
      // The resolved path goes into the handle, so READDIR lists the target and not the link.
      // Directory handles share the map with file handles and count towards the limit that
      // answerOpen() checks.
      path = follow(path);
      node = nodes_.find(path);
      if (node == nodes_.end()) return status(r.id, kFxNoSuchFile);
      if (!node->second.dir) return status(r.id, kFxFailure);
      const std::string h = newHandle("d");
      handles_[h] = OpenHandle{path, true, 0};
      return RawHandle(r.id, h);
    }
    case kFxpReaddir:
      return answerReaddir(r);
    case kFxpRemove:
      if (!exists) return status(r.id, kFxNoSuchFile);
      if (node->second.dir) return status(r.id, remove_dir_status_);
      nodes_.erase(node);
      return status(r.id, kFxOk);
    case kFxpRmdir:
      if (!exists) return status(r.id, kFxNoSuchFile);
      // OpenSSH's server: rmdir(2) on a symbolic link fails with ENOTDIR, which it calls no such
      // file.
      if (!node->second.link.empty()) return status(r.id, kFxNoSuchFile);
      if (!node->second.dir || !childrenOf(path).empty()) return status(r.id, kFxFailure);
      nodes_.erase(node);
      return status(r.id, kFxOk);
    case kFxpMkdir:
      if (exists) return status(r.id, kFxFailure);
      if (!IsDir(parentOf(path))) return status(r.id, kFxNoSuchFile);
      AddDir(path);
      return status(r.id, kFxOk);
  }
  return status(r.id, kFxOpUnsupported);
}

std::string FakeServer::answerRename(const RecordedRequest& r, const std::string& from,
                                     const std::string& to) {
  auto node = nodes_.find(from);
  if (node == nodes_.end()) return status(r.id, kFxNoSuchFile);
  if (!IsDir(parentOf(to))) return status(r.id, kFxNoSuchFile);
  // posix-rename replaces an existing target whatever the switch says.
  const bool replace = r.type == kFxpExtended || !rename_refuses_existing_;
  if (nodes_.count(to) && !replace) return status(r.id, kFxFailure);
  if (node->second.dir) return status(r.id, kFxOpUnsupported);  // not needed by the tests
  // The node is moved out before its entry is erased and the target assigned, so renaming a path
  // onto itself keeps the file. Mode, owner and listing order travel with it.
  Node moved = std::move(node->second);
  nodes_.erase(node);
  nodes_[to] = std::move(moved);
  return status(r.id, kFxOk);
}

// By default one counter serves both prefixes, giving for example h1, d2, h3. With reuse on, each
// prefix takes its lowest number not in handles_. With repeat on, a new OPEN overwrites the entry
// of the previous one.
std::string FakeServer::newHandle(const std::string& prefix) {
  if (repeat_handles_) return prefix + "1";
  if (!reuse_handles_) return prefix + std::to_string(next_handle_++);
  for (int n = 1;; ++n) {
    std::string h = prefix + std::to_string(n);
    if (handles_.count(h) == 0) return h;
  }
}

std::map<std::string, std::string> FakeServer::Tree() const {
  std::map<std::string, std::string> tree;
  for (const auto& [path, node] : nodes_) {
    // Links are tested first, as their `dir` is false. The root appears as "/".
    if (!node.link.empty()) {
      tree[path + " -> " + node.link] = "";
    } else if (node.dir) {
      tree[path + "/"] = "";
    } else {
      tree[path] = node.content;
    }
  }
  return tree;
}

std::string FakeServer::answerOpen(const RecordedRequest& r) {
  const std::string path = follow(r.path);
  auto node = nodes_.find(path);
  if (node != nodes_.end() && node->second.dir) return status(r.id, kFxFailure);
  // Must stay ahead of the creation and the truncation below, so that a refused OPEN leaves the
  // tree as it was.
  if (handles_.size() >= max_handles_) return status(r.id, kFxFailure);
  // Only an existing file is checked, so a file created with mode 0444 can still be written
  // through the handle that made it.
  if (node != nodes_.end() && (r.pflags & kFxfWrite) && !(node->second.mode & 0200)) {
    return status(r.id, kFxPermissionDenied);
  }
  bool emptied_live = false;
  if (node == nodes_.end()) {
    if (!(r.pflags & kFxfCreat)) return status(r.id, kFxNoSuchFile);
    if (!IsDir(parentOf(path))) return status(r.id, kFxNoSuchFile);
    AddFile(path, "");
    BodyParser attrs(r.attrs);
    uint32_t flags = 0, mode = 0;
    // The mode directly follows the flags only when permissions are the sole attribute; with any
    // other flags the default 0644 stays. The mask drops file type bits, so 0100600 is stored as
    // 0600.
    if (attrs.GetU32(&flags) && flags == kAttrPermissions && attrs.GetU32(&mode)) {
      nodes_[path].mode = mode & 07777;
    }
  } else if (r.pflags & kFxfTrunc) {
    node->second.content.clear();
    // `path` has been resolved, so truncating through a link counts for the live file behind it.
    emptied_live = live_.count(path) > 0;
  }
  const std::string h = newHandle("h");
  handles_[h] = OpenHandle{path, false, 0, emptied_live};
  if (emptied_live) max_live_emptied_ = std::max(max_live_emptied_, ++live_emptied_);
  max_open_handles_ = std::max(max_open_handles_, handles_.size());
  return RawHandle(r.id, h);
}

std::string FakeServer::answerRead(const RecordedRequest& r) {
  const std::string& content = nodes_[handles_[r.handle].path].content;
  // Also keeps the subtraction below from wrapping. With 100 bytes of content, offset 90 and
  // length 32, the reply holds 10 bytes.
  if (r.offset >= content.size()) return status(r.id, kFxEof);
  size_t n = std::min({size_t{r.length}, max_read_reply_, content.size() - r.offset});
  return RawData(r.id, std::string_view(content).substr(r.offset, n));
}

std::string FakeServer::answerWrite(const RecordedRequest& r) {
  std::string& content = nodes_[handles_[r.handle].path].content;
  // Writing past the end fills the gap with zero bytes: 3 bytes at offset 10 of a 4-byte file make
  // it 13 long, with zeros at 4 to 9.
  if (content.size() < r.offset + r.data.size()) content.resize(r.offset + r.data.size());
  content.replace(r.offset, r.data.size(), r.data);
  return status(r.id, kFxOk);
}

std::string FakeServer::answerReaddir(const RecordedRequest& r) {
  OpenHandle& h = handles_[r.handle];
  std::vector<std::string> names = {".", ".."};
  for (std::string& n : childrenOf(h.path)) names.push_back(std::move(n));
  // h.listed is a position in the list rebuilt on each call. Three children make 5 names; at 2
  // names per reply the client gets 2, 2, 1 and then end of file.
  if (h.listed >= names.size()) return status(r.id, kFxEof);
  size_t count = std::min(names_per_reply_, names.size() - h.listed);
  std::string body = U32(r.id) + U32(static_cast<uint32_t>(count));
  for (size_t i = h.listed; i < h.listed + count; ++i) {
    const std::string& name = names[i];
    std::string full = name == "." || name == ".." ? h.path
                       : h.path.empty()            ? name
                                                   : h.path + "/" + name;
    // "." and ".." both report the listed directory itself. The root stands in when that directory
    // has been removed since it was opened.
    const Node& node = nodes_.count(full) ? nodes_.at(full) : nodes_.at("");
    // The long name has the same file-like text for each entry, so the kind of an entry shows only
    // in its attributes.
    body += Str(name) + Str("-rw-r--r-- 1 u g 0 Jan 1 00:00 " + name) + attrsOf(node, true);
  }
  h.listed += count;
  return RawPacket(kFxpName, body);
}

bool FakeServer::Write(std::string_view data, std::string* err) {
  ++write_calls_;
  if (!write_error_.empty()) {
    *err = write_error_;
    return false;
  }
  inbox_.append(data);
  std::vector<std::pair<uint32_t, std::string>> replies;
  while (inbox_.size() >= 4) {
    uint32_t length = LoadU32(inbox_.data());
    // An incomplete packet stays in inbox_ for the next Write(). Subtracting is sound because at
    // least 4 bytes are present, and it avoids an overflow from a huge length.
    if (inbox_.size() - 4 < length) break;
    RecordedRequest r;
    r.raw = inbox_.substr(0, 4 + size_t{length});
    if (length == 0 || !decode(std::string_view(r.raw).substr(4), &r)) {
      r.type = 0;  // marks a request the fake could not decode
    }
    inbox_.erase(0, 4 + size_t{length});
    // Replies made earlier in this same call are not in outbox_ yet, so their ids are added from
    // `replies`.
    r.unanswered.assign(outbox_ids_.begin(), outbox_ids_.end());
    for (const auto& reply : replies) r.unanswered.push_back(reply.first);
    requests_.push_back(r);
    // Later packets are still taken out of inbox_ and recorded, just not answered.
    if (requests_.size() > end_after_) continue;
    std::string reply;
    if (script_ && script_(r, &reply)) {
    } else if (r.type == kFxpInit) {
      reply = U32(version_);
      for (const auto& [name, data] : extensions_) reply += Str(name) + Str(data);
      reply = RawPacket(kFxpVersion, reply);
    } else if (r.type == 0) {
      reply = status(0, kFxBadMessage);
    } else {
      reply = answer(r);
    }
    // A request without a reply adds nothing to held_, so its bytes stop counting against the
    // window.
    if (!reply.empty()) {
      replies.emplace_back(r.id, std::move(reply));
      // Requests with the same id share one entry, which Read() releases whole after the first of
      // their replies.
      held_[r.id] += r.raw.size();
    }
  }
  if (reverse_replies_) std::reverse(replies.begin(), replies.end());
  // The seed advances with each Write(), so orders differ between calls yet repeat from run to
  // run.
  if (shuffle_) std::shuffle(replies.begin(), replies.end(), std::minstd_rand(seed_++));
  for (auto& [id, reply] : replies) {
    // The two queues run in parallel and must be pushed and popped together.
    outbox_.push_back(std::move(reply));
    outbox_ids_.push_back(id);
  }
  max_in_flight_ = std::max(max_in_flight_, outbox_.size());
  bytes_held_ = inbox_.size();
  for (const auto& [id, bytes] : held_) bytes_held_ += bytes;
  max_bytes_held_ = std::max(max_bytes_held_, bytes_held_);
  return true;
}

size_t FakeServer::SendWindow() const {
  if (window_ == SIZE_MAX) return SIZE_MAX;
  // More may be held than the window allows; 130 bytes held against a window of 100 gives 0
  // instead of wrapping.
  return window_ > bytes_held_ ? window_ - bytes_held_ : 0;
}

long FakeServer::Read(char* buf, size_t size, std::string* err) {
  ++read_calls_;
  size_t total = 0;
  while (!outbox_.empty() && total < size && total < read_chunk_) {
    const std::string& front = outbox_.front();
    // Limited by the caller's buffer, the chunk size and what is left of the front reply; a reply
    // cut short resumes at front_sent_ on the next call.
    size_t n = std::min({size - total, read_chunk_ - total, front.size() - front_sent_});
    std::memcpy(buf + total, front.data() + front_sent_, n);
    total += n;
    front_sent_ += n;
    if (front_sent_ == front.size()) {
      // Window space comes back only when the last byte of a reply has been read.
      if (auto held = held_.find(outbox_ids_.front()); held != held_.end()) {
        bytes_held_ -= held->second;
        held_.erase(held);
      }
      outbox_.pop_front();
      outbox_ids_.pop_front();
      front_sent_ = 0;
      if (one_reply_per_read_) break;
    }
  }
  // Bytes already copied take precedence, so the read error shows only after the queued replies
  // have been delivered.
  if (total > 0) return static_cast<long>(total);
  if (!read_error_.empty()) {
    *err = read_error_;
    return -1;
  }
  return 0;
}

std::vector<std::string> FakeServer::Log() const {
  std::vector<std::string> log;
  for (const RecordedRequest& r : requests_) {
    // Dropping eight characters leaves the short names, such as "OPEN".
    std::string line = r.type == 0 ? "UNDECODED" : PacketTypeName(r.type).substr(8);
    switch (r.type) {
      case kFxpInit:
        line += " " + std::to_string(r.id);
        break;
      case kFxpOpen:
        line += " " + r.path;
        break;
      case kFxpRead:
        line += " " + r.handle + " " + std::to_string(r.offset) + " " + std::to_string(r.length);
        break;
      case kFxpWrite:
        line +=
            " " + r.handle + " " + std::to_string(r.offset) + " " + std::to_string(r.data.size());
        break;
      case kFxpClose:
      case kFxpReaddir:
      case kFxpFstat:
        line += " " + r.handle;
        break;
      case kFxpRename:
        line += " " + r.path + " " + r.new_path;
        break;
      case kFxpExtended:
        line += " " + r.extension + " " + r.path + " " + r.new_path;
        break;
      default:
        // Undecoded requests end up here too; without a path the line is "UNDECODED" followed by a
        // space.
        line += " " + r.path;
    }
    log.push_back(line);
  }
  return log;
}

}  // namespace sftp
