#include "releaselog/scan.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "lib/ascii.h"

namespace releaselog {
namespace {

// Bytes that end the plain run of a text: the closing quote, and everything the scanner leaves to
// the exact reader or checks one at a time (escapes, control characters, DEL, non-ASCII).
constexpr std::array<bool, 256> kTextStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c >= 0x7f || c == '"' || c == '\\';
  return stops;
}();

// Passes over the plain bytes of a text eight at a time and stops at the first word that holds a
// stop byte (or a shorter tail), which the caller then reads byte by byte. With the classic
// word-wide tests, each exact about whether some byte of the word matches: a byte below 0x20, a
// zero byte after the XOR with a quote or a backslash, a byte above 0x7e.
inline const unsigned char* skipPlainWords(const unsigned char* p, const unsigned char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t slash = w ^ (kOnes * '\\');
    const uint64_t control = (w - kOnes * 0x20) & ~w;
    const uint64_t quotes = (quote - kOnes) & ~quote;
    const uint64_t slashes = (slash - kOnes) & ~slash;
    const uint64_t high = (w + kOnes) | w;
    if ((control | quotes | slashes | high) & kHigh) return p;
    p += 8;
  }
  return p;
}

// A well-formed UTF-8 sequence of two to four bytes at `p` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF): its length, else 0.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  auto cont = [](unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
    return c >= lo && c <= hi;
  };
  const size_t left = static_cast<size_t>(end - p);
  const unsigned char c = p[0];
  if (c >= 0xc2 && c <= 0xdf) return left >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
    const unsigned char hi = c == 0xed ? 0x9f : 0xbf;
    return left >= 3 && cont(p[1], lo, hi) && cont(p[2]) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
    return left >= 4 && cont(p[1], lo, hi) && cont(p[2]) && cont(p[3]) ? 4 : 0;
  }
  return 0;
}

// A cursor over the log's bytes. Every method that returns false has met something outside the
// common shape, and the scan gives up.
class Scanner {
 public:
  explicit Scanner(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

  // Passes over JSON white space, then takes `c` when it comes next.
  bool Take(char c) {
    skipSpace();
    if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) return false;
    ++p_;
    return true;
  }

  // Reads a text written without escapes into *text, a view of the bytes.
  bool Text(std::string_view* text) {
    if (!Take('"')) return false;
    const unsigned char* start = p_;
    while (true) {
      p_ = skipPlainWords(p_, end_);
      while (p_ != end_ && !kTextStops[*p_]) ++p_;
      if (p_ == end_) return false;
      if (*p_ == '"') break;
      const size_t n = utf8Length(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
    *text = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool AtEnd() {
    skipSpace();
    return p_ == end_;
  }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

// The members of one entry object, its opening brace taken.
bool scanEntry(Scanner& in, LogRelease* entry) {
  if (in.Take('}')) return true;
  do {
    std::string_view key;
    std::string_view value;
    if (!in.Text(&key) || !in.Take(':') || !in.Text(&value)) return false;
    if (key.size() == 4) {
      if (lib::EqualsIgnoringAsciiCase(key, "path")) entry->Path = value;
      if (lib::EqualsIgnoringAsciiCase(key, "md5f")) entry->MD5f = value;
    }
  } while (in.Take(','));
  return in.Take('}');
}

}  // namespace

bool ScanCommonReleaseLog(std::string_view bytes, std::vector<LogRelease>* entries) {
  Scanner in(bytes);
  if (!in.Take('[')) return false;
  if (!in.Take(']')) {
    do {
      if (!in.Take('{')) return false;
      LogRelease entry;
      if (!scanEntry(in, &entry)) return false;
      entries->push_back(entry);
    } while (in.Take(','));
    if (!in.Take(']')) return false;
  }
  return in.AtEnd();
}

}  // namespace releaselog
