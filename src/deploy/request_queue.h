// The requests of an upload kept on the wire together: each Queue* call appends one request and
// returns its id, and NextCompletion answers them in the order the server chooses. The program's
// form is the SFTP client's queued form (SftpRemoteFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "deploy/executor.h"
#include "deploy/remote_files.h"
#include "sftp/error.h"

namespace deploy {

// The answer to one queued request.
struct QueuedAnswer {
  uint32_t id = 0;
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
  virtual uint32_t QueueOpen(const std::string& path, RemoteOpen how) = 0;
  // `data` (at most 32,768 bytes) is copied before the call returns.
  virtual uint32_t QueueWrite(const std::string& handle, uint64_t offset,
                              std::string_view data) = 0;
  virtual uint32_t QueueClose(const std::string& handle) = 0;
  virtual uint32_t QueueMkdir(const std::string& path) = 0;
  virtual uint32_t QueueStat(const std::string& path) = 0;
  // And Lstat, Remove and Rmdir.
  virtual uint32_t QueueLstat(const std::string& path) = 0;
  virtual uint32_t QueueRemove(const std::string& path) = 0;
  virtual uint32_t QueueRmdir(const std::string& path) = 0;
  // A Create whose new file gets the permission bits `permissions` (the server may take away what
  // its umask removes); and a move of `old_path` over `new_path` in one step (PosixRename).
  virtual uint32_t QueueCreateWithPermissions(const std::string& path, uint32_t permissions) = 0;
  virtual uint32_t QueuePosixRename(const std::string& old_path, const std::string& new_path) = 0;
  // Sends what is queued and waits for the next answer into *done; false when nothing is
  // outstanding. Every queued request is answered exactly once, after a break with "connection
  // lost".
  virtual bool NextCompletion(QueuedAnswer* done) = 0;
  // The requests queued and not yet answered.
  virtual size_t outstanding() const = 0;
};

}  // namespace deploy
