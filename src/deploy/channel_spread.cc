/*
 * Routes the caller's requests to sessions and merges the sessions' answers into one stream. The
 * Queue calls pick a session and record what will be needed when the answer comes, keyed by tag.
 * NextCompletion polls the sessions in turn and hands each answer to take(), which absorbs those
 * of the queue's own requests through ownAnswered() and puts the session byte in front of handles
 * meant for the caller. The answer to a tracked file's CLOSE goes through deliverClose() into
 * ready_, possibly after being held in the File. opening_ and open_ together are the load figures
 * that placement and spreading go by.
 */
#include "deploy/channel_spread.h"

#include <utility>

#include "lib/check.h"

namespace deploy {

// The sizes of opening_ and open_ come from the member sessions_, which is initialised before
// them; the parameter has been moved from by then.
ChannelSpread::ChannelSpread(std::vector<RequestQueue*> sessions,
                             std::function<bool()> wait_for_input, size_t spread_after_writes)
    : sessions_(std::move(sessions)),
      wait_for_input_(std::move(wait_for_input)),
      spread_after_writes_(spread_after_writes),
      opening_(sessions_.size()),
      open_(sessions_.size()) {
  QV_CHECK(!sessions_.empty() && sessions_.size() < 256, "a handle names its session in a byte");
}

ChannelSpread::~ChannelSpread() = default;

// Both comparisons are strict, so a full tie keeps the lower index. With 2, 1 and 1 files and 0, 5
// and 3 requests outstanding, the third session wins: the file count decides first, the requests
// only between equals.
size_t ChannelSpread::sessionForOpen() const {
  size_t best = 0;
  for (size_t i = 1; i < sessions_.size(); ++i) {
    if (filesOn(i) < filesOn(best) ||
        (filesOn(i) == filesOn(best) &&
         sessions_[i]->outstanding() < sessions_[best]->outstanding())) {
      best = i;
    }
  }
  return best;
}

size_t ChannelSpread::sessionOf(const std::string& handle, std::string* own) const {
  // Only handles this queue handed back reach it; an empty one (no file open) stays whole.
  if (handle.empty()) {
    own->clear();
    return 0;
  }
  // The cast matters where char is signed: session 200 would otherwise read back as a negative
  // number.
  const size_t session = static_cast<unsigned char>(handle[0]);
  QV_CHECK(session < sessions_.size(), "a handle names one of the sessions");
  *own = handle.substr(1);
  return session;
}

// The object lives on the heap and own_ keeps it until its answer arrives, so its address stays
// valid and distinct among the queue's unanswered requests. Moving the pointer into the map does
// not change it.
uint64_t ChannelSpread::ask(Own::Kind kind, uint64_t file, size_t extra) {
  auto own = std::make_unique<Own>(Own{kind, file, extra});
  const uint64_t tag = own->tag();
  own_.emplace(tag, std::move(own));
  return tag;
}

// The file counts from the moment its OPEN is queued. Two OPENs queued in a row on two idle
// sessions therefore land on different ones, though neither has been answered.
size_t ChannelSpread::sessionForFile(const std::string& path, uint64_t tag) {
  const size_t session = sessionForOpen();
  opening_[session].insert(tag);
  open_paths_[tag] = path;
  return session;
}

void ChannelSpread::QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) {
  sessions_[sessionForFile(path, tag)]->QueueOpen(path, how, tag);
}

void ChannelSpread::QueueCreateWithPermissions(const std::string& path, uint32_t permissions,
                                               uint64_t tag) {
  sessions_[sessionForFile(path, tag)]->QueueCreateWithPermissions(path, permissions, tag);
}

// Runs again for later writes, so a session that has become empty since can still join. An extra
// stays in the list even when its OPEN is refused, and has_one then keeps that session from being
// asked again for this file. Requests refer to extras by index because the vector may move its
// elements as it grows.
void ChannelSpread::spread(uint64_t id, File& file) {
  for (size_t session = 0; session < sessions_.size(); ++session) {
    if (session == file.session || filesOn(session) != 0) continue;
    bool has_one = false;
    for (const Extra& extra : file.extras) has_one = has_one || extra.session == session;
    if (has_one) continue;
    file.extras.push_back(Extra{session, ""});
    const uint64_t tag = ask(Own::kOpen, id, file.extras.size() - 1);
    opening_[session].insert(tag);
    ++file.own_requests;
    // The caller's OPEN has made the file (and emptied it where asked): this one only opens it.
    sessions_[session]->QueueOpen(file.path, RemoteOpen::kOverwrite, tag);
  }
}

void ChannelSpread::QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                               uint64_t tag) {
  // A handle that is not a tracked open file, such as one from QueueOpenRead, goes straight to the
  // session it names.
  auto it = open_files_.find(handle);
  if (it == open_files_.end()) {
    std::string own;
    const size_t session = sessionOf(handle, &own);
    sessions_[session]->QueueWrite(own, offset, data, tag);
    return;
  }
  File& file = files_.at(it->second);
  // This must come before best_handle is set, since spread() may grow the extras and move the
  // strings it could point to. With the default threshold the 32nd write triggers it; the new
  // extras have no handle yet, so that write still uses the handles already open.
  if (++file.writes >= spread_after_writes_) spread(it->second, file);
  // The handle on the session with the most room, and of those the fewest requests outstanding.
  size_t best = file.session;
  const std::string* best_handle = &file.own;
  for (const Extra& extra : file.extras) {
    if (extra.handle.empty() || extra.closed) continue;
    const size_t room = roomOn(extra.session), best_room = roomOn(best);
    if (room > best_room || (room == best_room && sessions_[extra.session]->outstanding() <
                                                      sessions_[best]->outstanding())) {
      best = extra.session;
      best_handle = &extra.handle;
    }
  }
  sessions_[best]->QueueWrite(*best_handle, offset, data, tag);
}

// Marking the extra closed at once stops further writes to it and a second close, while
// own_requests keeps the File alive until the answer.
void ChannelSpread::closeExtra(uint64_t id, File& file, size_t extra) {
  Extra& e = file.extras[extra];
  e.closed = true;
  if (open_[e.session] > 0) --open_[e.session];
  ++file.own_requests;
  sessions_[e.session]->QueueClose(e.handle, ask(Own::kClose, id, extra));
}

void ChannelSpread::QueueClose(const std::string& handle, uint64_t tag) {
  std::string own;
  const size_t session = sessionOf(handle, &own);
  // The session's server carries out the CLOSE before any later OPEN sent to it.
  if (!own.empty() && open_[session] > 0) --open_[session];
  auto it = open_files_.find(handle);
  if (it != open_files_.end()) {
    const uint64_t id = it->second;
    open_files_.erase(it);
    File& file = files_.at(id);
    file.close_tag = tag;
    closes_[tag] = id;
    // An extra without a handle is either refused, with nothing to close, or still being opened;
    // ownAnswered() closes the latter when its handle arrives, because close_tag is now set.
    for (size_t i = 0; i < file.extras.size(); ++i) {
      if (!file.extras[i].handle.empty() && !file.extras[i].closed) closeExtra(id, file, i);
    }
  }
  sessions_[session]->QueueClose(own, tag);
}

void ChannelSpread::Flush() {
  for (RequestQueue* session : sessions_) session->Flush();
}

size_t ChannelSpread::outstanding() const {
  size_t total = 0;
  for (const RequestQueue* session : sessions_) total += session->outstanding();
  // The sessions also count the queue's own requests but no longer count answers already taken
  // from them. With 5 outstanding on the sessions, 2 of them the queue's own, and one CLOSE held
  // back, the caller is still owed 5 - 2 + 1 = 4.
  return total - own_.size() + held_ + ready_.size();
}

size_t ChannelSpread::SendRoom() const {
  size_t most = 0;
  for (const RequestQueue* session : sessions_) most = std::max(most, session->SendRoom());
  return most;
}

size_t ChannelSpread::roomOn(size_t session) const {
  return sessions_[session]->outstanding() == 0 ? SIZE_MAX : sessions_[session]->SendRoom();
}

size_t ChannelSpread::SendRoomFor(const std::string& handle) const {
  auto it = open_files_.find(handle);
  if (it == open_files_.end()) {
    std::string own;
    return roomOn(sessionOf(handle, &own));
  }
  const File& file = files_.at(it->second);
  size_t most = roomOn(file.session);
  for (const Extra& extra : file.extras) {
    if (!extra.handle.empty() && !extra.closed) most = std::max(most, roomOn(extra.session));
  }
  return most;
}

// The answer found may belong to one of the queue's own requests, which NextCompletion absorbs
// before it looks further.
bool ChannelSpread::AnswerReady() {
  if (!ready_.empty()) return true;
  for (RequestQueue* session : sessions_) {
    if (session->outstanding() > 0 && session->AnswerReady()) return true;
  }
  return false;
}

// The caller's own CLOSE error takes precedence over one from another handle. Erasing the entry
// destroys `file`, so close_tag and close_error are read first and no caller may use the reference
// afterwards.
void ChannelSpread::deliverClose(uint64_t id, File& file, QueuedAnswer answer) {
  if (answer.error.ok() && !file.close_error.ok()) answer.error = std::move(file.close_error);
  closes_.erase(file.close_tag);
  files_.erase(id);
  ready_.push_back(std::move(answer));
}

bool ChannelSpread::ownAnswered(size_t session, QueuedAnswer& answer) {
  auto it = own_.find(answer.tag);
  if (it == own_.end()) return false;
  // Taken out of the map before the entry is erased, because the code below still reads its
  // fields.
  const std::unique_ptr<Own> own = std::move(it->second);
  own_.erase(it);
  auto at = files_.find(own->file);
  QV_CHECK(at != files_.end(), "a file is kept until its requests are answered");
  File& file = at->second;
  --file.own_requests;
  if (own->kind == Own::kOpen) {
    opening_[session].erase(answer.tag);
    // A refused OPEN leaves the file to its other handles.
    if (answer.error.ok()) {
      ++open_[session];
      file.extras[own->extra].handle = std::move(answer.handle);
      // The caller closed the file while this OPEN was under way. closeExtra() raises own_requests
      // from 0 back to 1, so the check below does not release a held CLOSE until this handle is
      // closed too.
      if (file.close_tag != kNoTag) closeExtra(own->file, file, own->extra);
    }
  } else if (!answer.error.ok() && file.close_error.ok()) {
    file.close_error = std::move(answer.error);
  }
  // When no CLOSE is held, the caller's has not been queued or not been answered, and take() will
  // deliver it.
  if (file.own_requests == 0 && file.held_close) {
    QueuedAnswer close = std::move(*file.held_close);
    file.held_close.reset();
    --held_;
    deliverClose(own->file, file, std::move(close));
  }
  return true;
}

// The session must have a request outstanding. False means that nothing went to *done, though the
// answer may have put a CLOSE into ready_, so NextCompletion looks there again.
bool ChannelSpread::take(size_t session, QueuedAnswer* done) {
  QueuedAnswer answer;
  const bool answered = sessions_[session]->NextCompletion(&answer);
  QV_CHECK(answered, "a session with requests outstanding answers one");
  (void)answered;
  next_look_ = (session + 1) % sessions_.size();
  if (ownAnswered(session, answer)) return false;
  // A refused OPEN only leaves opening_, which frees its place on the session.
  if (opening_[session].erase(answer.tag) > 0 && answer.error.ok()) ++open_[session];
  // Session 1's handle "ab" becomes the byte 1 followed by "ab"; sessionOf() undoes this.
  if (!answer.handle.empty()) answer.handle.insert(0, 1, static_cast<char>(session));
  if (auto path = open_paths_.find(answer.tag); path != open_paths_.end()) {
    if (answer.error.ok()) {
      File file;
      file.path = std::move(path->second);
      file.session = session;
      file.own = answer.handle.substr(1);
      const uint64_t id = next_file_++;
      files_.emplace(id, std::move(file));
      open_files_[answer.handle] = id;
    }
    open_paths_.erase(path);
  }
  if (auto close = closes_.find(answer.tag); close != closes_.end()) {
    const uint64_t id = close->second;
    File& file = files_.at(id);
    if (file.own_requests > 0) {
      // Its other handles are still being opened or closed: the answer waits for them.
      file.held_close = std::move(answer);
      ++held_;
      return false;
    }
    deliverClose(id, file, std::move(answer));
    return false;
  }
  *done = std::move(answer);
  return true;
}

// Returns false once no answer is ready and no session has a request outstanding, the queue's own
// included. One answer at most is taken per pass, after which ready_ is checked again, since that
// answer may have released a CLOSE.
bool ChannelSpread::NextCompletion(QueuedAnswer* done) {
  *done = QueuedAnswer();
  Flush();
  for (;;) {
    if (!ready_.empty()) {
      *done = std::move(ready_.front());
      ready_.pop_front();
      return true;
    }
    size_t total = 0;
    for (const RequestQueue* session : sessions_) total += session->outstanding();
    if (total == 0) return false;
    bool took = false;
    for (size_t n = 0; n < sessions_.size() && !took; ++n) {
      // Starting after the session last heard keeps a busy one from crowding out the others: with
      // three sessions and next_look_ at 2, the order is 2, 0, 1.
      const size_t i = (next_look_ + n) % sessions_.size();
      if (sessions_[i]->outstanding() > 0 && sessions_[i]->AnswerReady()) {
        if (take(i, done)) return true;
        took = true;
      }
    }
    if (took) continue;
    if (wait_for_input_ && wait_for_input_()) continue;
    // No way to wait for all of them: the first session with requests outstanding is waited on.
    for (size_t i = 0; i < sessions_.size(); ++i) {
      if (sessions_[i]->outstanding() > 0) {
        if (take(i, done)) return true;
        break;
      }
    }
  }
}

}  // namespace deploy
