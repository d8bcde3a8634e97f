// The requests of an upload spread over several SFTP sessions of one connection, so that the files
// travel side by side in several SSH channels, each with its own window. A server carries out one
// session's requests in order but knows no order between sessions, so what relies on that order
// stays on the first session: every request but a file's OPEN and the requests on its handle.
// A file's OPEN goes to the session holding the fewest files, and the requests on its handle
// follow it there; the handle handed back names its session, so callers see one queue. Files
// open at once are then spread evenly: with fewer than n x k open, a session holds fewer than k.
//
// Callers keep the rule that makes this sound: a request that depends on another on a different
// session is queued only after that one's answer (a file's OPEN after its directory's MKDIR, a
// move after the CLOSE of the file moved), which the upload's order and its send jobs do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "deploy/request_queue.h"

namespace deploy {

class ChannelSpread : public RequestQueue {
 public:
  // `sessions` (at least one, at most 255) must outlive this. `wait_for_input` waits until one of
  // them may have an answer (AnswerReady) and returns false when it cannot wait; without it, the
  // first session with requests outstanding is waited on.
  ChannelSpread(std::vector<RequestQueue*> sessions, std::function<bool()> wait_for_input);

  void QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) override;
  void QueueCreateWithPermissions(const std::string& path, uint32_t permissions,
                                  uint64_t tag) override;
  void QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                  uint64_t tag) override;
  void QueueClose(const std::string& handle, uint64_t tag) override;
  void QueueMkdir(const std::string& path, uint64_t tag) override { first().QueueMkdir(path, tag); }
  void QueueStat(const std::string& path, uint64_t tag) override { first().QueueStat(path, tag); }
  void QueueLstat(const std::string& path, uint64_t tag) override { first().QueueLstat(path, tag); }
  void QueueRemove(const std::string& path, uint64_t tag) override {
    first().QueueRemove(path, tag);
  }
  void QueueRmdir(const std::string& path, uint64_t tag) override { first().QueueRmdir(path, tag); }
  void QueuePosixRename(const std::string& old_path, const std::string& new_path,
                        uint64_t tag) override {
    first().QueuePosixRename(old_path, new_path, tag);
  }
  void QueueOpenRead(const std::string& path, uint64_t tag) override {
    first().QueueOpenRead(path, tag);
  }
  void QueueRename(const std::string& old_path, const std::string& new_path,
                   uint64_t tag) override {
    first().QueueRename(old_path, new_path, tag);
  }
  void Flush() override;
  bool NextCompletion(QueuedAnswer* done) override;
  size_t outstanding() const override;
  // The most room on any one session: a new file goes where there is room.
  size_t SendRoom() const override;
  // The room on the file's session; SIZE_MAX while nothing is outstanding there, since a write
  // then waits for the server alone, never for an answer unread.
  size_t SendRoomFor(const std::string& handle) const override;
  bool AnswerReady() override;

  size_t sessions() const { return sessions_.size(); }

 private:
  RequestQueue& first() { return *sessions_.front(); }
  // The session a new file opens on: the one holding the fewest files (opening or open), and of
  // those the one with the fewest requests outstanding.
  size_t sessionForOpen() const;
  size_t filesOn(size_t session) const { return opening_[session].size() + open_[session]; }
  // The session and the session's own handle that `handle` names.
  size_t sessionOf(const std::string& handle, std::string* own) const;
  void take(size_t session, QueuedAnswer* done);

  std::vector<RequestQueue*> sessions_;
  std::function<bool()> wait_for_input_;
  std::vector<std::unordered_set<uint64_t>> opening_;  // the tags of OPENs not yet answered
  std::vector<size_t> open_;  // handles given and not yet closed
  size_t next_look_ = 0;  // where the next look for an answer starts, so every session is heard
};

}  // namespace deploy
