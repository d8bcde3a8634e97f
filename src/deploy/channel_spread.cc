#include "deploy/channel_spread.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace deploy {
ChannelSpread::ChannelSpread(std::vector<RequestQueue*> sessions,
                             std::function<bool()> wait_for_input)
    : sessions_(std::move(sessions)),
      wait_for_input_(std::move(wait_for_input)),
      opening_(sessions_.size()),
      open_(sessions_.size()) {
  assert(!sessions_.empty() && sessions_.size() < 256 && "a handle names its session in a byte");
}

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
  const size_t session = static_cast<unsigned char>(handle[0]);
  assert(session < sessions_.size() && "a handle names one of the sessions");
  *own = handle.substr(1);
  return session;
}

void ChannelSpread::QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) {
  const size_t session = sessionForOpen();
  opening_[session].insert(tag);
  sessions_[session]->QueueOpen(path, how, tag);
}

void ChannelSpread::QueueCreateWithPermissions(const std::string& path, uint32_t permissions,
                                               uint64_t tag) {
  const size_t session = sessionForOpen();
  opening_[session].insert(tag);
  sessions_[session]->QueueCreateWithPermissions(path, permissions, tag);
}

void ChannelSpread::QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                               uint64_t tag) {
  std::string own;
  const size_t session = sessionOf(handle, &own);
  sessions_[session]->QueueWrite(own, offset, data, tag);
}

void ChannelSpread::QueueClose(const std::string& handle, uint64_t tag) {
  std::string own;
  const size_t session = sessionOf(handle, &own);
  // The session's server carries out the CLOSE before any later OPEN sent to it.
  if (!own.empty() && open_[session] > 0) --open_[session];
  sessions_[session]->QueueClose(own, tag);
}

void ChannelSpread::Flush() {
  for (RequestQueue* session : sessions_) session->Flush();
}

size_t ChannelSpread::outstanding() const {
  size_t total = 0;
  for (const RequestQueue* session : sessions_) total += session->outstanding();
  return total;
}

size_t ChannelSpread::SendRoom() const {
  size_t most = 0;
  for (const RequestQueue* session : sessions_) most = std::max(most, session->SendRoom());
  return most;
}

size_t ChannelSpread::SendRoomFor(const std::string& handle) const {
  std::string own;
  const RequestQueue& session = *sessions_[sessionOf(handle, &own)];
  return session.outstanding() == 0 ? SIZE_MAX : session.SendRoomFor(own);
}

bool ChannelSpread::AnswerReady() {
  for (RequestQueue* session : sessions_) {
    if (session->outstanding() > 0 && session->AnswerReady()) return true;
  }
  return false;
}

void ChannelSpread::take(size_t session, QueuedAnswer* done) {
  const bool answered = sessions_[session]->NextCompletion(done);
  assert(answered && "a session with requests outstanding answers one");
  (void)answered;
  if (opening_[session].erase(done->tag) > 0 && done->error.ok()) ++open_[session];
  if (!done->handle.empty()) done->handle.insert(0, 1, static_cast<char>(session));
  next_look_ = (session + 1) % sessions_.size();
}

bool ChannelSpread::NextCompletion(QueuedAnswer* done) {
  Flush();
  for (;;) {
    if (outstanding() == 0) return false;
    for (size_t n = 0; n < sessions_.size(); ++n) {
      const size_t i = (next_look_ + n) % sessions_.size();
      if (sessions_[i]->outstanding() > 0 && sessions_[i]->AnswerReady()) {
        take(i, done);
        return true;
      }
    }
    if (!wait_for_input_ || !wait_for_input_()) break;
  }
  // No way to wait for all of them: the first session with requests outstanding is waited on.
  for (size_t i = 0; i < sessions_.size(); ++i) {
    if (sessions_[i]->outstanding() > 0) {
      take(i, done);
      return true;
    }
  }
  return false;
}

}  // namespace deploy
