// The requests of an upload spread over several SFTP sessions of one connection, so that the files
// travel side by side in several SSH channels, each with its own window. A server carries out one
// session's requests in order but knows no order between sessions, so what relies on that order
// stays on the first session: every request but a file's OPEN and the requests on its handle.
// A file's OPEN goes to the session holding the fewest files, and the requests on its handle
// follow it there; the handle handed back names its session, so callers see one queue. Files
// open at once are then spread evenly: with fewer than n x k open, a session holds fewer than k.
//
// A large file also opens on the sessions that hold no file (an OPEN that does not empty it, once
// the caller's OPEN has made it), and its writes go to whichever of its handles has room; its
// CLOSE is answered once every one of them is closed, with the first failure any close met. Those
// opens and closes are the queue's own: they are neither counted in outstanding() nor answered.
//
// Callers keep the rule that makes this sound: a request that depends on another on a different
// session is queued only after that one's answer (a file's OPEN after its directory's MKDIR, a
// move after the CLOSE of the file moved), which the upload's order and its send jobs do.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deploy/request_queue.h"

namespace deploy {

class ChannelSpread : public RequestQueue {
 public:
  // A file is large, and spreads, once this many writes were queued on it (1 MiB).
  static constexpr size_t kSpreadAfterWrites = 32;

  // `sessions` (at least one, at most 255) must outlive this. `wait_for_input` waits until one of
  // them may have an answer (AnswerReady) and returns false when it cannot wait; without it, the
  // first session with requests outstanding is waited on.
  ChannelSpread(std::vector<RequestQueue*> sessions, std::function<bool()> wait_for_input,
                size_t spread_after_writes = kSpreadAfterWrites);
  ~ChannelSpread() override;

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
  // The most room among the file's sessions; SIZE_MAX where nothing is outstanding on one, since
  // a write then waits for the server alone, never for an answer unread.
  size_t SendRoomFor(const std::string& handle) const override;
  bool AnswerReady() override;

  size_t sessions() const { return sessions_.size(); }

 private:
  // One of a large file's handles besides the caller's.
  struct Extra {
    size_t session;
    std::string handle;  // the session's own; empty while its OPEN is unanswered
    bool closed = false;
  };
  // A file opened through this queue, from the answer to its OPEN until its CLOSE is answered.
  struct File {
    std::string path;
    size_t session;       // of the caller's OPEN
    std::string own;      // the handle there
    size_t writes = 0;
    std::vector<Extra> extras;
    size_t own_requests = 0;  // the queue's opens and closes of it, unanswered
    uint64_t close_tag = kNoTag;
    sftp::Error close_error;  // the first failure of a close of one of its other handles
    std::optional<QueuedAnswer> held_close;  // the caller's CLOSE, answered before the others
  };
  // A request of the queue's own, its address being its tag.
  struct Own {
    enum Kind { kOpen, kClose } kind;
    uint64_t file;  // its number in files_
    size_t extra;   // its index in the file's extras
    uint64_t tag() const { return reinterpret_cast<uint64_t>(this); }
  };

  RequestQueue& first() { return *sessions_.front(); }
  // The session a new file opens on: the one holding the fewest files (opening or open), and of
  // those the one with the fewest requests outstanding.
  size_t sessionForOpen() const;
  size_t filesOn(size_t session) const { return opening_[session].size() + open_[session]; }
  // Picks the session of a new file's OPEN of `path` with `tag`, and counts the file there.
  size_t sessionForFile(const std::string& path, uint64_t tag);
  // The room for a write on `session`: SIZE_MAX while nothing is outstanding there.
  size_t roomOn(size_t session) const;
  // The session and the session's own handle that `handle` names.
  size_t sessionOf(const std::string& handle, std::string* own) const;
  // Opens the large file number `id` on every session holding nothing.
  void spread(uint64_t id, File& file);
  void closeExtra(uint64_t id, File& file, size_t extra);
  uint64_t ask(Own::Kind kind, uint64_t file, size_t extra);
  // Takes session `session`'s next answer: true with *done when it is the caller's.
  bool take(size_t session, QueuedAnswer* done);
  bool ownAnswered(size_t session, QueuedAnswer& answer);
  // The caller's CLOSE of `file` once all of its handles are closed.
  void deliverClose(uint64_t id, File& file, QueuedAnswer answer);

  std::vector<RequestQueue*> sessions_;
  std::function<bool()> wait_for_input_;
  size_t spread_after_writes_;
  std::vector<std::unordered_set<uint64_t>> opening_;  // the tags of OPENs not yet answered
  std::vector<size_t> open_;                           // handles given and not yet closed
  std::unordered_map<uint64_t, std::string> open_paths_;  // the caller's OPENs, by tag
  std::unordered_map<uint64_t, File> files_;  // by number
  uint64_t next_file_ = 0;
  // The files open, by the handle handed back; a file leaves at its CLOSE, since the server may
  // give the name to another file from then on.
  std::map<std::string, uint64_t> open_files_;
  std::unordered_map<uint64_t, uint64_t> closes_;  // the caller's CLOSEs: tag -> file
  std::unordered_map<uint64_t, std::unique_ptr<Own>> own_;  // the queue's own requests
  std::deque<QueuedAnswer> ready_;  // the caller's answers held back, now due
  size_t held_ = 0;                 // the caller's CLOSEs answered and held back
  size_t next_look_ = 0;  // where the next look for an answer starts, so every session is heard
};

}  // namespace deploy
