// The remote operations that a deployment makes, as a small interface: the SFTP session in the
// program, an in-memory fake that records every request in tests. Paths are remote paths as the
// server sees them. The waiting calls below wait for the server's answer and return false with
// *err set when the server refuses or the session is broken: its kind for deciding what to do
// next, its text for the operator; none may be made while queued requests (RequestQueue) are
// outstanding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "deploy/request_queue.h"
#include "sftp/error.h"

namespace deploy {

class RemoteFiles : public RequestQueue {
 public:
  virtual ~RemoteFiles() = default;

  // Opens `path` for reading; *handle names the open file.
  virtual bool OpenRead(const std::string& path, std::string* handle, sftp::Error* err) = 0;
  // Reads the open file to its end into *content. On failure *content holds the bytes received.
  // A file longer than `max_bytes` is read no further and fails with IsTooLarge(), and *content
  // never holds more than `max_bytes`.
  virtual bool ReadAll(const std::string& handle, uint64_t max_bytes, std::string* content,
                       sftp::Error* err) = 0;
  // Reads the open file to its end and sets *same to whether it holds exactly `expected`. Fails
  // only as ReadAll fails, for another reason than the length. The session may compare as the
  // data arrives and keep none of it; this form reads the file whole.
  virtual bool ReadAllMatches(const std::string& handle, std::string_view expected, bool* same,
                              sftp::Error* err) {
    std::string content;
    *same = false;
    if (ReadAll(handle, expected.size() + 1, &content, err)) {
      *same = content == expected;
      return true;
    }
    return err->IsTooLarge();
  }
  // Creates `path` for writing, emptying an existing file; new files get the server's default
  // permissions.
  virtual bool Create(const std::string& path, std::string* handle, sftp::Error* err) = 0;
  // Opens `path` for writing, making it when missing; what an existing file holds stays until it
  // is written over.
  virtual bool Overwrite(const std::string& path, std::string* handle, sftp::Error* err) = 0;
  // Writes `data` (at most 32,768 bytes) at `offset`. `while_waiting`, when given, runs once while
  // the server answers (after the request is sent, before the answer is read), so that local work
  // overlaps the round trip; it may be skipped when nothing could be sent.
  virtual bool Write(const std::string& handle, uint64_t offset, std::string_view data,
                     const std::function<void()>& while_waiting, sftp::Error* err) = 0;
  virtual bool Close(const std::string& handle, sftp::Error* err) = 0;
  // Makes one directory level with the server's default permissions.
  virtual bool Mkdir(const std::string& path, sftp::Error* err) = 0;
  // Removes `path` and everything below it, content first, never following a symbolic link; the
  // first failure ends it.
  virtual bool RemoveTree(const std::string& path, sftp::Error* err) = 0;
  // Reads whether `path`, links followed, is a directory; false when it cannot be read.
  virtual bool Stat(const std::string& path, bool* is_directory, sftp::Error* err) = 0;
  // Reads whether `path` itself is a directory: a symbolic link is not followed, and is none.
  virtual bool Lstat(const std::string& path, bool* is_directory, sftp::Error* err) = 0;
  // Removes the one file `path`; a symbolic link goes, not what it points to.
  virtual bool Remove(const std::string& path, sftp::Error* err) = 0;
  // Removes the empty directory `path`.
  virtual bool Rmdir(const std::string& path, sftp::Error* err) = 0;
  // True when the server offers PosixRename.
  virtual bool HasPosixRename() const = 0;
  // Moves `old_path` over `new_path` in one step, replacing a file there.
  virtual bool PosixRename(const std::string& old_path, const std::string& new_path,
                           sftp::Error* err) = 0;
  // Moves `old_path` to `new_path`; most servers refuse it when `new_path` exists.
  virtual bool Rename(const std::string& old_path, const std::string& new_path,
                      sftp::Error* err) = 0;
};

}  // namespace deploy
