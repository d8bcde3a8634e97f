// The requests of an upload kept on the wire together: each Queue* call appends one request with
// the caller's tag, and NextCompletion hands the tag back with the answer, in the order the server
// chooses; no caller keeps a table of ids. The program's form is the SFTP client's queued form
// (SftpRemoteFiles); tests use an in-order one (FakeRemoteFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "sftp/error.h"

namespace deploy {

// How a remote file is opened for a send: emptied first (Create), or written over (Overwrite).
enum class RemoteOpen { kCreate, kOverwrite };

// Who owns a remote file, where the server says (SSH_FILEXFER_ATTR_UIDGID).
struct FileOwner {
  bool known = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool operator==(const FileOwner&) const = default;
};

// The tag of a request whose answer no one waits for: it is read and dropped.
inline constexpr uint64_t kNoTag = 0;

// The answer to one queued request.
struct QueuedAnswer {
  uint64_t tag = kNoTag;      // the request's
  sftp::Error error;          // ok() when the request succeeded
  std::string handle;         // what an open returned
  bool is_directory = false;  // what a stat or lstat found
  // What a stat or lstat found: a regular file, with its permission bits (below 07777), and whom
  // it belongs to.
  bool is_regular_file = false;
  uint32_t permissions = 0;
  FileOwner owner;
};

class RequestQueue {
 public:
  virtual ~RequestQueue() = default;

  // The same requests as RemoteFiles' waiting Create or Overwrite, Write, Close, Mkdir, Stat.
  virtual void QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) = 0;
  // `data` (at most 32,768 bytes) is copied before the call returns.
  virtual void QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                          uint64_t tag) = 0;
  virtual void QueueClose(const std::string& handle, uint64_t tag) = 0;
  virtual void QueueMkdir(const std::string& path, uint64_t tag) = 0;
  virtual void QueueStat(const std::string& path, uint64_t tag) = 0;
  // And Lstat, Remove and Rmdir.
  virtual void QueueLstat(const std::string& path, uint64_t tag) = 0;
  virtual void QueueRemove(const std::string& path, uint64_t tag) = 0;
  virtual void QueueRmdir(const std::string& path, uint64_t tag) = 0;
  // A Create whose new file gets the permission bits `permissions` (the server may take away what
  // its umask removes); and a move of `old_path` over `new_path` in one step (PosixRename).
  virtual void QueueCreateWithPermissions(const std::string& path, uint32_t permissions,
                                          uint64_t tag) = 0;
  virtual void QueuePosixRename(const std::string& old_path, const std::string& new_path,
                                uint64_t tag) = 0;
  // And RemoteFiles' OpenRead and Rename.
  virtual void QueueOpenRead(const std::string& path, uint64_t tag) = 0;
  virtual void QueueRename(const std::string& old_path, const std::string& new_path,
                           uint64_t tag) = 0;
  // Sends what is queued without waiting for any answer.
  virtual void Flush() = 0;
  // Sends what is queued and waits for the next answer into *done; false when nothing is
  // outstanding. Every queued request is answered exactly once, after a break with "connection
  // lost".
  virtual bool NextCompletion(QueuedAnswer* done) = 0;
  // The requests queued and not yet answered.
  virtual size_t outstanding() const = 0;
  // The bytes of requests the connection takes now without waiting for the server to make room,
  // less those queued and not yet sent (sftp::Client::SendRoom); SIZE_MAX where nothing limits
  // them.
  virtual size_t SendRoom() const = 0;
  // SendRoom for a request on `handle`, an open file's: where such requests take the way of the
  // file's OPEN (ChannelSpread), the room on that way.
  virtual size_t SendRoomFor(const std::string& handle) const {
    (void)handle;
    return SendRoom();
  }
  // True when NextCompletion() would not wait for the server: an answer has come. A queue whose
  // server answers as the requests arrive has one whenever a request is outstanding.
  virtual bool AnswerReady() { return outstanding() > 0; }
};

// Waits for the answers to the requests queued with `tags` (and nothing else outstanding), in
// whatever order they come, into answers[i] for tags[i].
inline void AwaitAnswers(RequestQueue& queue, std::initializer_list<uint64_t> tags,
                         QueuedAnswer* answers) {
  QueuedAnswer answer;
  while (queue.NextCompletion(&answer)) {
    size_t at = 0;
    for (uint64_t tag : tags) {
      if (tag == answer.tag) answers[at] = std::move(answer);
      ++at;
    }
  }
}

}  // namespace deploy
