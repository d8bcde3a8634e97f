// The server side of the queued-form fuzzer: a Channel that hands the client scripted reply bytes
// first and, when none are left, answers the oldest request still unanswered as a well-behaved
// server would, so that a short input still reaches deep into a session. It refuses the writes a
// client must never make: any write once the session is broken or its input ended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sftp/channel.h"
#include "sftp/client.h"
#include "sftp/protocol.h"
#include "sftp/wire.h"

namespace qvfuzz {

class QueueServer : public sftp::Channel {
 public:
  // `chunk`: the most bytes one Read() hands out. `read_error`: the stream ends with an error
  // instead of an orderly end. `answer_rest`: requests no script answers get a normal answer.
  // `failing_write`: the write with this number (from 1) fails; 0 for none.
  QueueServer(size_t chunk, bool read_error, bool answer_rest, int failing_write)
      : chunk_(chunk),
        read_error_(read_error),
        answer_rest_(answer_rest),
        failing_write_(failing_write) {}

  // The client whose state the writes are checked against; set before it is used.
  void set_client(const sftp::Client* client) { client_ = client; }

  // Appends raw bytes to what the server sends next.
  void Script(std::string_view bytes) { script_.append(bytes); }
  // Appends a whole packet of `type` whose body (after the type byte) is `body`; `id`, when
  // given, counts as answered, so no normal answer is made for it.
  void ScriptPacket(uint8_t type, std::string_view body, const uint32_t* id = nullptr) {
    sftp::PacketBuilder b(&script_);
    b.Start(type);
    script_.append(body);
    b.Finish();
    if (id != nullptr) answered_.insert(*id);
    if (type == sftp::kFxpVersion) version_scripted_ = true;
  }
  // Once the scripted bytes are read, the stream ends.
  void End() { end_ = true; }

  bool Write(std::string_view data, std::string* err) override {
    ++writes_;
    QV_FUZZ_CHECK(client_ == nullptr || !client_->broken(), "a write on a broken session");
    QV_FUZZ_CHECK(!eof_sent_, "a write after the end of input");
    if (writes_ == failing_write_) {
      *err = "fuzz: the channel refuses the write";
      return false;
    }
    for (size_t at = 0; at + 9 <= data.size();) {
      const size_t next = at + 4 + size_t{sftp::LoadU32(data.data() + at)};
      QV_FUZZ_CHECK(next <= data.size(), "a request packet split across writes");
      sent_.push_back({static_cast<uint8_t>(data[at + 4]), sftp::LoadU32(data.data() + at + 5)});
      at = next;
    }
    return true;
  }

  long Read(char* buf, size_t size, std::string* err) override {
    ++reads_;
    QV_FUZZ_CHECK(!ended_, "a read after the stream ended");
    if (script_.empty() && !end_) answerNext();
    if (script_.empty()) {
      ended_ = true;
      if (read_error_) {
        *err = "fuzz: the channel broke";
        return -1;
      }
      return 0;
    }
    const size_t n = std::min({size, chunk_, script_.size()});
    std::memcpy(buf, script_.data(), n);
    script_.erase(0, n);
    return static_cast<long>(n);
  }

  void SendEof() override { eof_sent_ = true; }
  void WaitClosed(int) override {}

  int writes() const { return writes_; }
  int reads() const { return reads_; }

 private:
  struct Sent {
    uint8_t type;
    uint32_t id;  // the version for SSH_FXP_INIT
  };

  // Scripts the normal answer to the oldest request that nothing has answered yet.
  void answerNext() {
    if (!answer_rest_) return;
    while (!sent_.empty()) {
      const Sent request = sent_.front();
      sent_.pop_front();
      if (request.type == sftp::kFxpInit) {
        if (version_scripted_) continue;
        std::string body;
        sftp::PacketBuilder b(&body);
        b.PutU32(sftp::kProtocolVersion);
        b.PutString(sftp::kPosixRenameExtension);
        b.PutString("1");
        ScriptPacket(sftp::kFxpVersion, body);
        return;
      }
      if (answered_.count(request.id) > 0) continue;
      std::string body;
      sftp::PacketBuilder b(&body);
      b.PutU32(request.id);
      if (request.type == sftp::kFxpOpen) {
        b.PutString("h" + std::to_string(request.id));
        ScriptPacket(sftp::kFxpHandle, body, &request.id);
      } else if (request.type == sftp::kFxpStat || request.type == sftp::kFxpLstat) {
        b.PutU32(sftp::kAttrSize | sftp::kAttrPermissions);
        b.PutU64(request.id);
        b.PutU32(0100644);
        ScriptPacket(sftp::kFxpAttrs, body, &request.id);
      } else {
        b.PutU32(sftp::kFxOk);
        b.PutString("");
        b.PutString("");
        ScriptPacket(sftp::kFxpStatus, body, &request.id);
      }
      return;
    }
  }

  const size_t chunk_;
  const bool read_error_;
  const bool answer_rest_;
  const int failing_write_;
  const sftp::Client* client_ = nullptr;
  std::string script_;
  std::deque<Sent> sent_;
  std::set<uint32_t> answered_;
  bool version_scripted_ = false;
  bool end_ = false;
  bool ended_ = false;
  bool eof_sent_ = false;
  int writes_ = 0;
  int reads_ = 0;
};

}  // namespace qvfuzz
