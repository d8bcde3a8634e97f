// Fuzz target for the SFTP decoders below the client, each on its own entry point. The first byte
// chooses the decoder, the rest is its input:
//   0  ParseAttributes, one attribute set after another until the body runs out or is cut short
//   1  ParseStatusBody and StatusText, as a status reply's body after the request id
//   2  QuoteGo: the result must be one line of printable UTF-8 that reads back to the input
//   3  PacketReader over a channel handing out 1 to 256 bytes per read (second byte): the
//      packets it returns must be exactly the stream's framing
//   4  BodyParser driven by a program of field reads, against a plain reading of the same bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sftp/attributes.h"
#include "sftp/channel.h"
#include "sftp/packet_reader.h"
#include "sftp/protocol.h"
#include "lib/quote.h"
#include "sftp/status.h"
#include "sftp/wire.h"

namespace {

using sftp::LoadU32;

// Renders arbitrary bytes for failure messages, where raw input could be unreadable. The loop
// variable is unsigned char because a negative char would index before kDigits. The byte 0xE2
// becomes "e2".
std::string Hex(std::string_view s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void FuzzAttributes(std::string_view in) {
  sftp::BodyParser body(in);
  // Every successful parse has to shorten the body, which is what bounds this loop. A set that is
  // cut short is an accepted outcome and just ends the run.
  while (body.remaining() > 0) {
    const size_t before = body.remaining();
    sftp::Attributes attrs;
    if (!sftp::ParseAttributes(&body, &attrs)) break;
    QV_FUZZ_CHECK(body.remaining() < before, "an attribute set that consumed nothing");
    if (attrs.IsDirectory()) {
      QV_FUZZ_CHECK((attrs.flags & sftp::kAttrPermissions) != 0, "a directory without permissions");
    }
    // attrs is new on each pass, so a size found here without its flag cannot be left over from
    // the previous set.
    if (!(attrs.flags & sftp::kAttrSize)) QV_FUZZ_CHECK(attrs.size == 0, "a size not announced");
  }
}

void FuzzStatus(std::string_view in) {
  uint32_t code = 0;
  std::string_view message;
  if (!sftp::ParseStatusBody(in, &code, &message)) return;
  // The message must be a view into `in`, not a copy or a range past its end. An empty message is
  // exempt, since its data pointer need not point into the body.
  QV_FUZZ_CHECK(message.empty() || (message.data() >= in.data() &&
                                    message.data() + message.size() <= in.data() + in.size()),
                "a message outside the body");
  const std::string text = sftp::StatusText(code, message);
  QV_FUZZ_CHECK(!text.empty(), "an empty status text");
  QV_FUZZ_CHECK(text.find('\n') == std::string::npos, "a status text over two lines: " + text);
}

// Decodes one UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF); 0 when invalid.
size_t Utf8Length(std::string_view s, uint32_t* rune) {
  // Bytes are read as unsigned so that the comparisons and shifts below work on 0 to 255. Since
  // b(0) is read before any size check, callers must pass at least one byte.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  // The lead byte alone gives the length: 0xE2 & 0xF0 is 0xE0, so three bytes. A stray
  // continuation byte (0x80 to 0xBF) or anything from 0xF8 up matches no pattern and gives 0.
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  if (n == 0 || s.size() < n) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. A single byte is taken whole, because 0x7F >> 1 would drop its bit 6.
  uint32_t r = n == 1 ? c : c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(i) & 0x3F);
  }
  // Indexed by n, the smallest code point that needs that many bytes. C0 80 decodes to 0, below
  // 0x80, and so is rejected as an overlong form.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  *rune = r;
  return n;
}

// Expects a code point that is no surrogate and at most 0x10FFFF; it does not check, so Unquote
// does before calling. For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string* out, uint32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Reads a quoted text back as Go's strconv.Unquote would; false when it is not well formed.
bool Unquote(std::string_view q, std::string* out) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  q = q.substr(1, q.size() - 2);
  const auto hex = [](std::string_view digits, uint32_t* v) {
    *v = 0;
    for (char c : digits) {
      // Only lower-case digits are accepted, so an escape written with A to F makes the quotation
      // malformed.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      *v = *v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  };
  while (!q.empty()) {
    // The outer quotes are already gone, so a bare quote here is one that should have been
    // escaped.
    if (q[0] == '"') return false;
    if (q[0] != '\\') {
      uint32_t r;
      size_t n = Utf8Length(q, &r);
      if (n == 0) return false;
      out->append(q.substr(0, n));
      q.remove_prefix(n);
      continue;
    }
    if (q.size() < 2) return false;
    const char e = q[1];
    q.remove_prefix(2);
    const char* simple = std::strchr("abfnrtv", e);
    // strchr also finds the terminating NUL, so without the first test a backslash followed by a
    // NUL byte would pass as a simple escape.
    if (e != '\0' && simple != nullptr) {
      out->push_back("\a\b\f\n\r\t\v"[simple - "abfnrtv"]);
      continue;
    }
    if (e == '"' || e == '\\') {
      out->push_back(e);
      continue;
    }
    const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    uint32_t v;
    if (digits == 0 || q.size() < digits || !hex(q.substr(0, digits), &v)) return false;
    q.remove_prefix(digits);
    if (e == 'x') {
      out->push_back(static_cast<char>(v));
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      AppendUtf8(out, v);
    }
  }
  return true;
}

void FuzzQuote(std::string_view in) {
  const std::string q = lib::QuoteGo(in);
  for (std::string_view rest = q; !rest.empty();) {
    uint32_t r;
    size_t n = Utf8Length(rest, &r);
    QV_FUZZ_CHECK(n > 0, "QuoteGo gave bytes that are not UTF-8 for " + Hex(in));
    // Besides the ASCII controls and DEL this excludes the C1 range and the Unicode line and
    // paragraph separators, which would break the one-line promise.
    QV_FUZZ_CHECK(r >= 0x20 && r != 0x7F && !(r >= 0x80 && r <= 0x9F) && r != 0x2028 && r != 0x2029,
                  "QuoteGo kept a control character for " + Hex(in));
    rest.remove_prefix(n);
  }
  std::string back;
  QV_FUZZ_CHECK(Unquote(q, &back), "QuoteGo gave a malformed quotation " + q);
  QV_FUZZ_CHECK(back == in, "QuoteGo's result reads back differently: " + q);
}

// Hands out the stream `chunk` bytes at a time.
class ChunkChannel : public sftp::Channel {
 public:
  ChunkChannel(std::string_view stream, size_t chunk) : rest_(stream), chunk_(chunk) {}
  bool Write(std::string_view, std::string*) override { return true; }
  long Read(char* buf, size_t size, std::string*) override {
    // Once rest_ is empty n is 0, which the reader takes as the orderly end of the stream. The
    // channel never reports an error.
    const size_t n = std::min({size, chunk_, rest_.size()});
    std::memcpy(buf, rest_.data(), n);
    rest_.remove_prefix(n);
    return static_cast<long>(n);
  }
  void SendEof() override {}
  void WaitClosed(int) override {}

 private:
  std::string_view rest_;
  size_t chunk_;
};

void FuzzPacketReader(std::string_view in) {
  if (in.empty()) return;
  // Adding 1 keeps the chunk from being 0, which would look like the end of the stream on the
  // first read.
  const size_t chunk = static_cast<unsigned char>(in[0]) + 1;
  const std::string_view stream = in.substr(1);
  ChunkChannel channel(stream, chunk);
  sftp::PacketReader reader(&channel);
  size_t at = 0;  // where the next packet starts in `stream`
  while (true) {
    sftp::Packet packet;
    std::string err;
    const sftp::PacketReader::Result r = reader.Next(&packet, &err);
    if (r != sftp::PacketReader::Result::kOk) {
      // `at` has not moved past the packet that failed, so `left` counts from its length field.
      const size_t left = stream.size() - at;
      if (r == sftp::PacketReader::Result::kBadLength) {
        QV_FUZZ_CHECK(left >= 4 && !err.empty(), "a bad length reported without one");
        const uint32_t length = LoadU32(stream.data() + at);
        QV_FUZZ_CHECK(length == 0 || length > sftp::kMaxPacketLength, "a good length refused");
      } else {
        QV_FUZZ_CHECK(r == sftp::PacketReader::Result::kEndOfStream, "a read error from nowhere");
        // The order matters: with fewer than 4 bytes left the subtraction would wrap and the
        // length could not be loaded. With 9 bytes left and a length of 10, 5 < 10 holds and the
        // end is right.
        QV_FUZZ_CHECK(left < 4 || left - 4 < LoadU32(stream.data() + at),
                      "the end reported before a whole packet");
      }
      return;
    }
    // Five bytes are the smallest packet: a four-byte length and the type.
    QV_FUZZ_CHECK(stream.size() - at >= 5, "a packet from too few bytes");
    const uint32_t length = LoadU32(stream.data() + at);
    // The length field counts the type byte as well, so a length of 5 means a body of 4 bytes and
    // moves `at` by 9.
    QV_FUZZ_CHECK(packet.body.size() + 1 == length, "a packet body of the wrong size");
    QV_FUZZ_CHECK(packet.type == static_cast<uint8_t>(stream[at + 4]), "a wrong packet type");
    QV_FUZZ_CHECK(packet.body == stream.substr(at + 5, length - 1), "a packet body changed");
    at += 4 + size_t{length};
  }
}

void FuzzBodyParser(std::string_view in) {
  if (in.empty()) return;
  // The first bytes (up to eight) are the program, two bits a read: U32, U64, string, U32.
  const size_t program_size = std::min<size_t>(8, static_cast<unsigned char>(in[0]) % 9);
  if (in.size() < 1 + program_size) return;
  const std::string_view program = in.substr(1, program_size);
  const std::string_view body = in.substr(1 + program_size);
  sftp::BodyParser parser(body);
  // The position is kept here independently of the parser and moves only after a read that should
  // succeed.
  size_t at = 0;
  for (unsigned char step : program) {
    // The low bits come first: 0xE4 runs U32, U64, string, U32.
    for (int i = 0; i < 4; ++i, step >>= 2) {
      const size_t left = body.size() - at;
      QV_FUZZ_CHECK(parser.remaining() == left, "remaining() out of step");
      if ((step & 3) == 1) {
        uint64_t v = 0;
        const bool ok = parser.GetU64(&v);
        QV_FUZZ_CHECK(ok == (left >= 8), "GetU64 with " + std::to_string(left) + " bytes left");
        // After a failed read `at` stays put, so the remaining() check of the next step also
        // proves that the failure consumed nothing.
        if (!ok) continue;
        QV_FUZZ_CHECK(
            v == (uint64_t{LoadU32(body.data() + at)} << 32 | LoadU32(body.data() + at + 4)),
            "GetU64 read a wrong value");
        at += 8;
      } else if ((step & 3) == 2) {
        std::string_view s;
        // A length of 3 with 6 bytes left does not fit, as only 2 follow the length field.
        const bool fits = left >= 4 && left - 4 >= LoadU32(body.data() + at);
        QV_FUZZ_CHECK(parser.GetString(&s) == fits, "GetString disagrees on the length");
        if (!fits) continue;
        // Comparing pointers rather than contents requires a view into the body at the exact
        // place.
        QV_FUZZ_CHECK(s.data() == body.data() + at + 4 && s.size() == LoadU32(body.data() + at),
                      "GetString returned other bytes");
        at += 4 + s.size();
      } else {
        uint32_t v = 0;
        const bool ok = parser.GetU32(&v);
        QV_FUZZ_CHECK(ok == (left >= 4), "GetU32 with " + std::to_string(left) + " bytes left");
        if (!ok) continue;
        QV_FUZZ_CHECK(v == LoadU32(body.data() + at), "GetU32 read a wrong value");
        at += 4;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no decoder to choose, and size - 1 would wrap. A single byte is
  // fine: the decoder then gets an empty input.
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      FuzzAttributes(in);
      break;
    case 1:
      FuzzStatus(in);
      break;
    case 2:
      FuzzQuote(in);
      break;
    case 3:
      FuzzPacketReader(in);
      break;
    case 4:
      FuzzBodyParser(in);
      break;
  }
  return 0;
}
