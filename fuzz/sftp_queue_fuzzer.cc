// Fuzz target for the client's queued form (Queue*, Flush, NextCompletion) against a server that
// answers anything: the input is a program of the caller's steps and of the bytes the server sends
// (wrong packet types, short packets, unknown and repeated ids, repeated handles, bad attributes, a
// stream that ends), run on a real sftp::Client over a QueueServer (queue_server.h). It checks the
// queued form's promises: every queued request is answered exactly once, with its own id and tag,
// outstanding() counts down by one per answer and NextCompletion() returns false exactly when it is
// 0; a request refused before it could be sent gets that refusal and touches no channel; once the
// session is broken every answer is "connection lost" and nothing more is written; only an OPEN's
// answer carries a handle; and a handle still open is never accepted again.
//
// Input: one control byte, then steps until the input ends; then every outstanding request is
// taken. A field read past the end of the input is 0.
//   control: bits 0-2  the most bytes one Read() hands out: 1, 2, 3, 5, 16, 512, 4096 or no limit
//            bit 3     the stream ends with a read error instead of an orderly end
//            bit 4     no normal answers: the server sends the scripted bytes and nothing else
//            bits 5-7  when not 0, the write with this number (1 to 7) fails
//   step: one byte, its low four bits say what, the high four choose among variants:
//     0 Init   1 QueueCreate P   2 QueueCreateWithPermissions P u16   3 QueueOverwrite P
//     4 QueueWrite H u64 u16   5 QueueClose H   6 QueueMkdir P   7 QueueStat P   8 QueueLstat P
//     9 QueueRemove P   10 QueueRmdir P   11 QueuePosixRename P P   12 Flush   13 NextCompletion
//     14 a reply packet (reply_script.h)   15 by the high bits: raw bytes (u8 length, bytes), the
//        end of the stream, Close, a waiting Stat, or taking every outstanding answer
//   P: a length byte and that many bytes (at most 64). H: a byte below 0x80 picks one of the
//   handles the OPENs got, else P. A write's u16 above 0xF000 asks for 32768 - 128 + the rest.
// With QV_FUZZ_TRACE set in the environment, each step and answer is printed to stderr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "queue_server.h"
#include "reply_script.h"
#include "sftp/client.h"
#include "sftp/error.h"
#include "sftp/protocol.h"

namespace {

constexpr size_t kChunks[] = {1, 2, 3, 5, 16, 512, 4096, SIZE_MAX};

using sftp::Client;
using sftp::Error;

// What the caller knows of one queued request.
struct Asked {
  uint32_t id;
  uint8_t type;
  Error::Kind early;   // the refusal it must get without being sent; kNone when it is sent
  std::string handle;  // the handle a CLOSE names
};

class Session {
 public:
  Session(uint8_t control, qvfuzz::Input* in)
      : in_(in),
        server_(kChunks[control & 7], (control & 8) != 0, (control & 16) == 0, control >> 5) {
    server_.set_client(&client_);
  }

  void Step() {
    const uint8_t step = in_->Byte();
    switch (step & 15) {
      case 0:
        init();
        break;
      case 1:
        queued(sftp::kFxpOpen, client_.QueueCreate(path(), nextTag()));
        break;
      case 2: {
        const std::string p = path();
        queued(sftp::kFxpOpen, client_.QueueCreateWithPermissions(p, in_->U16(), nextTag()));
        break;
      }
      case 3:
        queued(sftp::kFxpOpen, client_.QueueOverwrite(path(), nextTag()));
        break;
      case 4:
        write();
        break;
      case 5: {
        const std::string h = handle();
        queued(sftp::kFxpClose, client_.QueueClose(h, nextTag()));
        asked_.at(last_tag_).handle = h;
        closes_.push_back({asked_.at(last_tag_).id, h});
        break;
      }
      case 6:
        queued(sftp::kFxpMkdir, client_.QueueMkdir(path(), nextTag()));
        break;
      case 7:
        queued(sftp::kFxpStat, client_.QueueStat(path(), nextTag()));
        break;
      case 8:
        queued(sftp::kFxpLstat, client_.QueueLstat(path(), nextTag()));
        break;
      case 9:
        queued(sftp::kFxpRemove, client_.QueueRemove(path(), nextTag()));
        break;
      case 10:
        queued(sftp::kFxpRmdir, client_.QueueRmdir(path(), nextTag()));
        break;
      case 11: {
        const std::string from = path(), to = path();
        queued(sftp::kFxpExtended, client_.QueuePosixRename(from, to, nextTag()));
        break;
      }
      case 12:
        flush();
        break;
      case 13:
        next();
        break;
      case 14:
        qvfuzz::ScriptReply(in_, ids(), handles_, &server_);
        break;
      default:
        other(step >> 4);
        break;
    }
  }

  // Takes every outstanding answer; afterwards none is left and none comes.
  void Drain() {
    while (next()) {
    }
    QV_FUZZ_CHECK(asked_.empty(), std::to_string(asked_.size()) + " requests never answered");
  }

 private:
  void other(int variant) {
    switch (variant % 5) {
      case 0:
        server_.Script(in_->Bytes(in_->Byte()));
        break;
      case 1:
        server_.End();
        break;
      case 2:
        trace("Close");
        client_.Close();
        closed_ = true;
        break;
      case 3:
        waitingStat();
        break;
      default:
        Drain();
        break;
    }
  }

  void init() {
    const bool could = !client_.broken() && !closed_ && !initialised_;
    Error err;
    const bool ok = client_.Init(&err);
    trace("Init", err);
    QV_FUZZ_CHECK(!ok || could, "Init succeeded where it could not");
    if (ok) initialised_ = true;
    if (!ok) QV_FUZZ_CHECK(!err.ok() && !err.text().empty(), "Init failed without a text");
    afterStep();
  }

  void write() {
    const std::string h = handle();
    const uint64_t offset = in_->U64();
    const uint16_t size = in_->U16();
    const std::string data(size > 0xF000 ? sftp::kMaxDataPerRequest - 128 + (size - 0xF000) : size,
                           'd');
    queued(sftp::kFxpWrite, client_.QueueWrite(h, offset, data, nextTag()),
           data.size() > sftp::kMaxDataPerRequest);
  }

  // Records the request just queued as `id`; `too_large` for a write above the limit.
  void queued(uint8_t type, uint32_t id, bool too_large = false) {
    Error::Kind early = Error::Kind::kNone;
    if (too_large || (!client_.broken() && (closed_ || !initialised_))) {
      early = Error::Kind::kLocal;
    } else if (client_.broken()) {
      early = Error::Kind::kConnectionLost;
    }
    trace(("queued " + std::to_string(id) + " type " + std::to_string(type)).c_str());
    QV_FUZZ_CHECK(id > last_id_, "id " + std::to_string(id) + " after " + std::to_string(last_id_));
    last_id_ = id;
    asked_.emplace(last_tag_, Asked{id, type, early, {}});
    QV_FUZZ_CHECK(client_.outstanding() == asked_.size(), std::to_string(client_.outstanding()) +
                                                              " outstanding after queueing " +
                                                              std::to_string(asked_.size()));
    afterStep();
  }

  void flush() {
    const bool was_broken = client_.broken();
    const int writes = server_.writes();
    Error err;
    const bool ok = client_.Flush(&err);
    trace("Flush", err);
    const bool ended = client_.broken() || closed_;
    QV_FUZZ_CHECK(ok == !ended, "Flush returned " + std::to_string(ok) + " while broken() is " +
                                    std::to_string(client_.broken()) + " and closed is " +
                                    std::to_string(closed_));
    if (!ok && client_.broken()) {
      QV_FUZZ_CHECK(err.IsConnectionLost(), "Flush failed with: " + err.text());
    } else if (!ok) {
      QV_FUZZ_CHECK(err.text() == sftp::Client::kSessionClosed, "Flush failed with: " + err.text());
      QV_FUZZ_CHECK(server_.writes() == writes, "Flush wrote after Close");
    }
    if (was_broken) {
      QV_FUZZ_CHECK(err.text() == sftp::kConnectionLost, "Flush after the break: " + err.text());
      QV_FUZZ_CHECK(server_.writes() == writes, "Flush wrote after the break");
    }
    afterStep();
  }

  bool next() {
    const size_t before = client_.outstanding();
    const bool was_broken = client_.broken();
    const int writes = server_.writes(), reads = server_.reads();
    Client::Completion done;
    const bool got = client_.NextCompletion(&done);
    QV_FUZZ_CHECK(got == (before > 0), "NextCompletion returned " + std::to_string(got) + " with " +
                                           std::to_string(before) + " outstanding");
    if (!got) {
      QV_FUZZ_CHECK(server_.writes() == writes && server_.reads() == reads,
                    "NextCompletion used the channel with nothing outstanding");
      return false;
    }
    trace(("answer " + std::to_string(done.id) + " tag " + std::to_string(done.tag)).c_str(),
          done.error);
    QV_FUZZ_CHECK(client_.outstanding() == before - 1, std::to_string(client_.outstanding()) +
                                                           " outstanding after an answer, " +
                                                           std::to_string(before) + " before");
    auto it = asked_.find(done.tag);
    QV_FUZZ_CHECK(it != asked_.end(), "tag " + std::to_string(done.tag) + " not outstanding (id " +
                                          std::to_string(done.id) + ")");
    const Asked asked = it->second;
    asked_.erase(it);
    const std::string what = "request " + std::to_string(asked.id) + " (type " +
                             std::to_string(asked.type) + ") answered with \"" + done.error.text() +
                             "\"";
    QV_FUZZ_CHECK(done.id == asked.id, what + " under id " + std::to_string(done.id));
    if (asked.early != Error::Kind::kNone) {
      QV_FUZZ_CHECK(done.error.kind() == asked.early, what + ", not its refusal before sending");
      QV_FUZZ_CHECK(server_.writes() == writes && server_.reads() == reads,
                    what + " used the channel");
    } else if (was_broken) {
      QV_FUZZ_CHECK(done.error.IsConnectionLost(), what + " after the break");
    } else if (client_.broken()) {
      QV_FUZZ_CHECK(done.error.IsConnectionLost() || done.error.IsBadReply(),
                    what + " as the session broke");
    } else if (closed_) {
      // Once the client closed the session, what is still outstanding is answered so, and nothing
      // more goes out.
      QV_FUZZ_CHECK(done.error.text() == sftp::Client::kSessionClosed,
                    what + " after the session was closed");
      QV_FUZZ_CHECK(server_.writes() == writes, what + ": a write after Close");
    } else {
      QV_FUZZ_CHECK(done.error.ok() || done.error.IsRefused(), what + " on a working session");
    }
    if (done.error.IsConnectionLost() && (was_broken || asked.early != Error::Kind::kNone)) {
      QV_FUZZ_CHECK(done.error.text() == sftp::kConnectionLost, what);
    }
    if (was_broken) QV_FUZZ_CHECK(server_.writes() == writes, what + ": a write after the break");
    if (!done.error.ok()) QV_FUZZ_CHECK(!done.error.text().empty(), what + ": no text");
    QV_FUZZ_CHECK(done.handle.empty() || (asked.type == sftp::kFxpOpen && done.error.ok()),
                  what + " carries the handle \"" + done.handle + "\"");
    const bool stat = asked.type == sftp::kFxpStat || asked.type == sftp::kFxpLstat;
    QV_FUZZ_CHECK(done.attrs.flags == 0 || stat, what + " carries attributes");
    if (asked.type == sftp::kFxpOpen && done.error.ok()) opened(asked.id, done.handle);
    afterStep();
    return true;
  }

  // An accepted handle may repeat one accepted before only when a CLOSE of it was queued between
  // the two OPENs: else the server gave one open file to two requests.
  void opened(uint32_t id, const std::string& h) {
    for (const auto& [other, other_handle] : opens_) {
      if (other_handle != h) continue;
      bool closed_between = false;
      for (const auto& [close_id, closed] : closes_) {
        if (closed == h && close_id > std::min(id, other) && close_id < std::max(id, other)) {
          closed_between = true;
        }
      }
      QV_FUZZ_CHECK(closed_between, "the handle \"" + h + "\" accepted for requests " +
                                        std::to_string(other) + " and " + std::to_string(id) +
                                        " with no CLOSE of it queued between them");
    }
    opens_.push_back({id, h});
    if (handles_.size() < 64) handles_.push_back(h);
  }

  // A waiting request while queued ones are outstanding is refused and sends nothing.
  void waitingStat() {
    const bool refused = client_.outstanding() > 0 || client_.broken() || closed_ || !initialised_;
    const int writes = server_.writes();
    sftp::Attributes attrs;
    Error err;
    const bool ok = client_.Stat(path(), &attrs, &err);
    trace("Stat", err);
    if (refused) {
      QV_FUZZ_CHECK(!ok && (err.IsLocal() || err.IsConnectionLost()),
                    "a waiting Stat that had to be refused gave: " + err.text());
      QV_FUZZ_CHECK(server_.writes() == writes, "a refused waiting Stat wrote");
    }
    afterStep();
  }

  // Whatever happened, a broken session says why.
  void afterStep() {
    if (client_.broken()) QV_FUZZ_CHECK(!client_.broken_reason().empty(), "broken without reason");
  }

  std::string path() { return in_->Bytes(in_->Byte()); }
  std::string handle() {
    const uint8_t pick = in_->Byte();
    if (pick < 0x80 && !handles_.empty()) return handles_[pick % handles_.size()];
    return in_->Bytes(in_->Byte());
  }
  uint64_t nextTag() {
    last_tag_ = ++tags_ * 0x9E3779B97F4A7C15u;
    return last_tag_;
  }
  // The ids of the requests outstanding and of those answered, for replies to pick from.
  qvfuzz::Ids ids() const {
    qvfuzz::Ids ids;
    for (const auto& [tag, asked] : asked_) ids.outstanding.push_back(asked.id);
    ids.last = last_id_;
    return ids;
  }
  void trace(const char* what, const Error& err = Error()) const {
    static const bool on = std::getenv("QV_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s: %s\n", what, err.ok() ? "ok" : err.text().c_str());
  }

  qvfuzz::Input* in_;
  qvfuzz::QueueServer server_;
  Client client_{&server_};
  bool initialised_ = false;
  bool closed_ = false;
  uint32_t last_id_ = 0;
  uint64_t tags_ = 0;
  uint64_t last_tag_ = 0;
  std::map<uint64_t, Asked> asked_;                       // by tag
  std::vector<std::pair<uint32_t, std::string>> opens_;   // accepted OPENs: id, handle
  std::vector<std::pair<uint32_t, std::string>> closes_;  // queued CLOSEs: id, handle
  std::vector<std::string> handles_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  qvfuzz::Input in(data + 1, size - 1);
  Session session(data[0], &in);
  while (!in.empty()) session.Step();
  session.Drain();
  return 0;
}
