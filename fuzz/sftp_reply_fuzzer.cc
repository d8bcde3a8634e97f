// Fuzz target for the SFTP client as a hostile or broken server meets it: the input is the byte
// stream the server sends, and a real sftp::Client runs a deployment's operations over it (see
// sftp_session.h). Besides crashes, hangs, leaks and unbounded allocation it checks the client's
// promises: a failed operation says why, a broken session sends nothing more and answers
// "connection lost", a whole-file read holds no more bytes than the server sent, and the client
// never waits for a reply to no request.
//
// Input: one control byte, then the server's stream.
//   bits 0-2  the most bytes one Read() hands out: 1, 2, 3, 5, 16, 512, 4096 or no limit
//   bit 3     the stream ends with a read error instead of an orderly end
//   bit 4     raw: the whole stream is offered at once; otherwise each packet (as its length field
//             frames it) is released only once a request is waiting for it, as a server answers
//   bits 5-7  when not 0, the write with this number (1 to 7) fails
// With QV_FUZZ_TRACE set in the environment, each operation's outcome is printed to stderr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sftp/channel.h"
#include "sftp/client.h"
#include "sftp/packet_reader.h"
#include "sftp/status.h"
#include "sftp/wire.h"
#include "sftp_session.h"

namespace {

constexpr size_t kChunks[] = {1, 2, 3, 5, 16, 512, 4096, SIZE_MAX};

class FuzzChannel : public sftp::Channel {
 public:
  FuzzChannel(uint8_t control, std::string_view stream)
      : stream_(stream),
        chunk_(kChunks[control & 7]),
        read_error_((control & 8) != 0),
        raw_((control & 16) != 0),
        failing_write_(control >> 5) {}

  bool Write(std::string_view data, std::string* err) override {
    ++writes_;
    QV_FUZZ_CHECK(!eof_sent_, "a write after the end of input");
    if (writes_ == failing_write_) {
      *err = "fuzz: the channel refuses the write";
      return false;
    }
    // The client writes whole request packets; each is owed one reply.
    for (size_t at = 0; at + 4 <= data.size();) {
      at += 4 + size_t{sftp::LoadU32(data.data() + at)};
      QV_FUZZ_CHECK(at <= data.size(), "a request packet split across writes");
      ++owed_;
    }
    return true;
  }

  long Read(char* buf, size_t size, std::string* err) override {
    QV_FUZZ_CHECK(!ended_, "a read after the stream ended");
    if (released_.empty()) release();
    if (released_.empty()) {
      ended_ = true;
      if (read_error_) {
        *err = "fuzz: the channel broke";
        return -1;
      }
      return 0;
    }
    const size_t n = std::min({size, chunk_, released_.size()});
    std::memcpy(buf, released_.data(), n);
    released_.remove_prefix(n);
    return static_cast<long>(n);
  }

  void SendEof() override { eof_sent_ = true; }
  void WaitClosed(int) override {}

  int writes() const { return writes_; }

 private:
  // Moves the next packet of the stream, or in raw mode all of it, to released_.
  void release() {
    if (stream_.empty()) return;
    size_t n = stream_.size();
    if (!raw_) {
      QV_FUZZ_CHECK(owed_ > 0, "the client waits for a reply to no request");
      --owed_;
      if (stream_.size() >= 4) {
        const uint32_t length = sftp::LoadU32(stream_.data());
        // A length the client refuses ends the session, so the rest may as well go with it.
        if (length > 0 && length <= sftp::kMaxPacketLength) n = std::min(n, 4 + size_t{length});
      }
    }
    released_ = stream_.substr(0, n);
    stream_.remove_prefix(n);
  }

  std::string_view stream_;
  std::string_view released_;
  const size_t chunk_;
  const bool read_error_;
  const bool raw_;
  const int failing_write_;
  int writes_ = 0;
  long owed_ = 0;
  bool ended_ = false;
  bool eof_sent_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzChannel channel(data[0], stream);
  sftp::Client client(&channel);

  static const bool trace = std::getenv("QV_FUZZ_TRACE") != nullptr;
  bool was_broken = false;
  int writes_before = 0;
  auto after = [&](const char* op, bool ok, const sftp::Error& err) {
    const std::string name = op;
    if (trace) std::fprintf(stderr, "%s: %s\n", op, ok ? "ok" : err.text().c_str());
    // ListDir does not examine its closing request, which may be the one that breaks the session.
    if (ok && name != "ListDir") {
      QV_FUZZ_CHECK(!client.broken(), name + " succeeded on a broken session");
    }
    if (!ok) {
      QV_FUZZ_CHECK(!err.ok() && !err.text().empty(), name + " failed without a kind or a text");
      QV_FUZZ_CHECK(err.IsRefused() || err.IsLocal() || client.broken(),
                    name + " broke the session without saying so: " + err.text());
    }
    if (was_broken) {
      QV_FUZZ_CHECK(!ok && err.IsConnectionLost() && err.text() == sftp::kConnectionLost,
                    name + " after the break gave: " + err.text());
      QV_FUZZ_CHECK(channel.writes() == writes_before, name + " wrote after the break");
    }
    if (client.broken()) {
      QV_FUZZ_CHECK(!client.broken_reason().empty(), name + " broke without a reason");
      was_broken = true;
    }
    writes_before = channel.writes();
  };
  auto read_done = [&](const std::string& content) {
    QV_FUZZ_CHECK(content.size() <= stream.size(),
                  "ReadAll returned " + std::to_string(content.size()) +
                      " bytes from a stream of " + std::to_string(stream.size()));
  };
  qvfuzz::RunSession(&client, after, read_done);
  return 0;
}
