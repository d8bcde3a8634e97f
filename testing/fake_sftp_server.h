// An in-memory SFTP server behind the Channel interface, for tests. It keeps a small tree of
// files and directories, answers each request as soon as the client's Write() delivers it, and
// records every request it decoded. Switches make it refuse requests, answer short reads, reorder
// replies, hand out bytes in small pieces, break the stream or send scripted raw bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sftp/channel.h"

namespace sftp {

// One request as the fake server decoded it; fields that the type does not carry stay empty.
struct RecordedRequest {
  uint8_t type = 0;
  uint32_t id = 0;
  std::string path;       // OPEN, STAT, LSTAT, OPENDIR, REMOVE, MKDIR, RMDIR, RENAME; EXTENDED: old
  std::string new_path;   // RENAME, and the posix-rename EXTENDED request
  std::string extension;  // EXTENDED: the request's name
  std::string handle;     // CLOSE, READ, WRITE, READDIR
  uint32_t pflags = 0;    // OPEN
  std::string attrs;      // OPEN, MKDIR: the raw attribute bytes
  uint64_t offset = 0;    // READ, WRITE
  uint32_t length = 0;    // READ
  std::string data;       // WRITE
  std::string raw;        // the whole packet, length field included
  // The ids of the requests answered and not yet read by the client when this one arrived: the
  // client's requests outstanding, when replies are read one at a time (set_one_reply_per_read).
  std::vector<uint32_t> unanswered;
};

class FakeServer : public Channel {
 public:
  FakeServer();
  // Another session of the same server: it works on `other`'s tree (which must outlive it), with
  // handles, switches and a record of its own.
  explicit FakeServer(FakeServer& other);

  // The tree. Paths are used as the client sends them; a parent must exist before its children.
  void AddDir(const std::string& path);
  void AddFile(const std::string& path, std::string content);
  // A symbolic link at `path` to the node `target` (a path of the tree). STAT, OPEN and OPENDIR
  // follow it; LSTAT and listings report it as a link; REMOVE removes the link alone.
  void AddLink(const std::string& path, const std::string& target);
  bool Exists(const std::string& path) const { return nodes_.count(path) > 0; }
  bool IsDir(const std::string& path) const;
  // The content of a file; empty when it does not exist.
  std::string Content(const std::string& path) const;

  // Requests of `type` for `path` (or for the file or directory a handle names) are answered
  // with this status instead of being carried out.
  void Refuse(uint8_t type, const std::string& path, uint32_t code, std::string message);
  // The status a REMOVE of a directory gets; OpenSSH answers SSH_FX_FAILURE (4).
  void set_remove_dir_status(uint32_t code) { remove_dir_status_ = code; }
  // The version stated in the reply to INIT.
  void set_version(uint32_t version) { version_ = version; }
  // The extension pairs of the reply to INIT; by default posix-rename@openssh.com, version "1".
  void set_extensions(std::vector<std::pair<std::string, std::string>> extensions) {
    extensions_ = std::move(extensions);
  }
  // RENAME onto an existing path is refused with SSH_FX_FAILURE, as OpenSSH's server does for
  // files; with this off it replaces the target.
  void set_rename_refuses_existing(bool on) { rename_refuses_existing_ = on; }
  // DATA replies carry at most this many bytes.
  void set_max_read_reply(size_t n) { max_read_reply_ = n; }
  // NAME replies carry at most this many entries.
  void set_names_per_reply(size_t n) { names_per_reply_ = n; }
  // When set, listings report no permissions, so no entry looks like a directory.
  void set_list_without_permissions(bool on) { list_without_permissions_ = on; }

  // When the script returns true for a request, its *reply bytes are sent instead of the normal
  // answer (nothing at all when empty), and the request is not carried out.
  using Script = std::function<bool(const RecordedRequest& request, std::string* reply)>;
  void set_script(Script script) { script_ = std::move(script); }

  // Read() hands out at most this many bytes per call.
  void set_read_chunk(size_t n) { read_chunk_ = n; }
  // Read() hands out at most one reply per call, so that the replies delivered are the ones the
  // client has asked for and processed; max_in_flight() then counts the client's requests in
  // flight exactly.
  void set_one_reply_per_read(bool on) { one_reply_per_read_ = on; }
  // The replies to the requests of one Write() go out in reverse order.
  void set_reverse_replies(bool on) { reverse_replies_ = on; }
  // The replies to the requests of one Write() go out in an order shuffled by a generator seeded
  // with `seed`; the requests are still carried out in the order they came.
  void set_shuffle_replies(uint32_t seed) {
    shuffle_ = true;
    seed_ = seed;
  }
  // At most this many handles are open at once; an OPEN beyond is refused with SSH_FX_FAILURE
  // before it creates or empties anything, as a server out of file descriptors refuses it.
  void set_max_handles(size_t n) { max_handles_ = n; }
  // Announces limits@openssh.com and answers it with `max_open_handles` (and 0 for the other
  // limits), as OpenSSH's server does from its limit on descriptors.
  void AnnounceLimits(uint64_t max_open_handles);
  // Every OPEN gets the handle "h1", open or not: a faulty server whose writes reach whichever
  // file opened last.
  void set_repeat_handles(bool on) { repeat_handles_ = on; }
  // From now on, the files of the tree are the live site: the most of them that were emptied by an
  // OPEN with TRUNC and not yet closed at one moment is max_live_emptied().
  void MarkLive();
  size_t max_live_emptied() const { return max_live_emptied_; }
  // The permission bits of a file (0644 unless set here, or by the attributes of the OPEN that
  // made it); a rename moves them with the file.
  // A file whose mode lacks the owner's write bit refuses an OPEN for writing, as to a login that
  // is not root.
  void SetMode(const std::string& path, uint32_t mode) { nodes_[path].mode = mode; }
  // The owner a node's attributes report (SSH_FILEXFER_ATTR_UIDGID): its own, else the default
  // owner, else none.
  void SetOwner(const std::string& path, uint32_t uid, uint32_t gid) {
    nodes_[path].owner = {uid, gid};
  }
  void set_default_owner(uint32_t uid, uint32_t gid) { default_owner_ = {uid, gid}; }
  void clear_default_owner() { default_owner_.reset(); }
  uint32_t Mode(const std::string& path) const;
  // The handle of an OPEN is the lowest one free, so that a closed handle's name comes back.
  void set_reuse_handles(bool on) { reuse_handles_ = on; }
  // The most handles that were open at once.
  size_t max_open_handles() const { return max_open_handles_; }
  // The tree: "path/" for a directory, "path" with its content for a file, "path -> target" for a
  // link, in path order.
  std::map<std::string, std::string> Tree() const;
  // After this many requests, nothing is answered and the stream ends once the replies already
  // made have been read: Read() returns 0, or -1 with `read_error` when that is not empty.
  void EndStreamAfter(size_t requests, std::string read_error = "");
  // Every Write() fails with this text.
  void set_write_error(std::string err) { write_error_ = std::move(err); }
  // The channel's window: the server holds at most `bytes` of requests whose replies the client
  // has not read, and SendWindow() reports what is left of them. Without it there is no limit.
  void set_window(size_t bytes) { window_ = bytes; }
  // The most bytes of requests held at once (received, their replies not yet read), counted after
  // each Write(), window or not.
  size_t max_bytes_held() const { return max_bytes_held_; }

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  // The requests in a short form: "OPEN a/b", "READ h1 0 32768", "CLOSE h1", "READDIR h2", ...
  std::vector<std::string> Log() const;
  int write_calls() const { return write_calls_; }
  int read_calls() const { return read_calls_; }
  bool eof_received() const { return eof_received_; }
  int wait_closed_ms() const { return wait_closed_ms_; }
  // The most replies made and not yet read, counted after each Write().
  size_t max_in_flight() const { return max_in_flight_; }

  // Channel.
  bool Write(std::string_view data, std::string* err) override;
  size_t SendWindow() const override;
  long Read(char* buf, size_t size, std::string* err) override;
  void SendEof() override { eof_received_ = true; }
  void WaitClosed(int timeout_ms) override { wait_closed_ms_ = timeout_ms; }

 private:
  struct Node {
    bool dir = false;
    std::string content;
    uint64_t order = 0;
    std::string link;  // the target of a symbolic link; empty for anything else
    uint32_t mode = 0644;
    std::optional<std::pair<uint32_t, uint32_t>> owner = std::nullopt;  // uid, gid
  };
  struct OpenHandle {
    std::string path;
    bool dir = false;
    size_t listed = 0;  // entries of the listing already sent
    bool emptied_live = false;  // opened with TRUNC over a live file
  };

  std::string answer(const RecordedRequest& r);
  std::string answerOpen(const RecordedRequest& r);
  std::string newHandle(const std::string& prefix);
  std::string answerRead(const RecordedRequest& r);
  std::string answerWrite(const RecordedRequest& r);
  std::string answerReaddir(const RecordedRequest& r);
  std::string answerRename(const RecordedRequest& r, const std::string& from,
                           const std::string& to);
  // The path a path names once a link in its last component is followed.
  std::string follow(const std::string& path) const;
  // The attribute set of a node; `listing` applies set_list_without_permissions.
  std::string attrsOf(const Node& node, bool listing) const;
  std::vector<std::string> childrenOf(const std::string& dir) const;
  std::string parentOf(const std::string& path) const;
  bool refused(const RecordedRequest& r, const std::string& path, std::string* reply) const;

  // The tree and the order of its nodes' making, which the sessions of one server share.
  struct SharedTree {
    std::map<std::string, Node> nodes;
    uint64_t next_order = 0;
  };
  std::shared_ptr<SharedTree> tree_;
  std::map<std::string, Node>& nodes_;
  uint64_t& next_order_;
  std::map<std::string, OpenHandle> handles_;
  int next_handle_ = 1;
  std::map<std::pair<uint8_t, std::string>, std::pair<uint32_t, std::string>> refusals_;
  uint32_t remove_dir_status_ = 4;
  uint32_t version_ = 3;
  std::vector<std::pair<std::string, std::string>> extensions_ = {
      {"posix-rename@openssh.com", "1"}};
  bool rename_refuses_existing_ = true;
  size_t max_read_reply_ = SIZE_MAX;
  size_t names_per_reply_ = 100;
  bool list_without_permissions_ = false;
  Script script_;

  size_t read_chunk_ = SIZE_MAX;
  bool one_reply_per_read_ = false;
  bool reverse_replies_ = false;
  bool shuffle_ = false;
  uint32_t seed_ = 0;
  size_t max_handles_ = SIZE_MAX;
  bool reuse_handles_ = false;
  bool repeat_handles_ = false;
  std::optional<std::pair<uint32_t, uint32_t>> default_owner_;
  uint64_t announced_handles_ = 0;
  std::set<std::string> live_;
  size_t live_emptied_ = 0;
  size_t max_live_emptied_ = 0;
  size_t max_open_handles_ = 0;
  size_t end_after_ = SIZE_MAX;
  std::string read_error_;
  std::string write_error_;

  std::string inbox_;
  std::deque<std::string> outbox_;
  std::deque<uint32_t> outbox_ids_;  // the id of the request each reply answers
  size_t front_sent_ = 0;            // bytes of outbox_.front() already read
  std::map<uint32_t, size_t> held_;  // the bytes of each request whose reply is not read yet
  size_t bytes_held_ = 0;            // held_'s bytes and inbox_'s
  size_t max_bytes_held_ = 0;
  size_t window_ = SIZE_MAX;
  std::vector<RecordedRequest> requests_;
  int write_calls_ = 0;
  int read_calls_ = 0;
  bool eof_received_ = false;
  int wait_closed_ms_ = -1;
  size_t max_in_flight_ = 0;
};

// Raw byte forms for building replies in tests.
std::string U32(uint32_t v);
std::string U64(uint64_t v);
std::string Str(std::string_view s);
// A whole packet: length, type, then `body` as given.
std::string RawPacket(uint8_t type, std::string_view body);
std::string RawStatus(uint32_t id, uint32_t code, std::string_view message);
std::string RawHandle(uint32_t id, std::string_view handle);
std::string RawData(uint32_t id, std::string_view data);

}  // namespace sftp
