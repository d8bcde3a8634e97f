#include "lib/text_encoding.h"

namespace lib {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

enum class ByteOrder { kLittle, kBig };

void appendUtf8(char32_t rune, std::string* out) {
  const auto byte = [&](char32_t b) { out->push_back(static_cast<char>(b)); };
  if (rune < 0x80) {
    byte(rune);
  } else if (rune < 0x800) {
    byte(0xC0 | (rune >> 6));
    byte(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    byte(0xE0 | (rune >> 12));
    byte(0x80 | ((rune >> 6) & 0x3F));
    byte(0x80 | (rune & 0x3F));
  } else {
    byte(0xF0 | (rune >> 18));
    byte(0x80 | ((rune >> 12) & 0x3F));
    byte(0x80 | ((rune >> 6) & 0x3F));
    byte(0x80 | (rune & 0x3F));
  }
}

std::string faultAt(const char* what, size_t offset) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

// Decodes UTF-16 from bytes[*pos] on into *text: to the end of `bytes`, or with `one_line` up to
// and including the first line feed; *pos ends after the last unit read. Returns false with
// *fault at the first unit that is no character.
bool decodeUtf16(std::string_view bytes, size_t* pos, ByteOrder order, bool one_line,
                 std::string* text, std::string* fault) {
  const auto unitAt = [&](size_t i) -> char32_t {
    const auto first = static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
    const auto second = static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1]));
    return order == ByteOrder::kLittle ? ((second << 8) | first) : ((first << 8) | second);
  };
  while (*pos < bytes.size()) {
    const size_t start = *pos;
    if (bytes.size() - start < 2) {
      *fault = faultAt("half a UTF-16 character", start);
      return false;
    }
    char32_t rune = unitAt(start);
    *pos += 2;
    if (rune == 0) {
      *fault = faultAt("UTF-16 NUL character", start);
      return false;
    }
    if (rune >= 0xD800 && rune <= 0xDFFF) {
      const char32_t low = bytes.size() - *pos >= 2 ? unitAt(*pos) : 0;
      if (rune >= 0xDC00 || low < 0xDC00 || low > 0xDFFF) {
        *fault = faultAt("unpaired UTF-16 surrogate", start);
        return false;
      }
      rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
      *pos += 2;
    }
    appendUtf8(rune, text);
    if (one_line && rune == '\n') return true;
  }
  return true;
}

// Whether the line at bytes[pos] starts the way a UTF-16 LE line of a known character does: a
// character below U+0100 and not NUL is its byte and a NUL.
bool startsUtf16Le(std::string_view bytes, size_t pos) {
  return bytes.size() - pos >= 2 && bytes[pos] != '\0' && bytes[pos + 1] == '\0';
}

}  // namespace

bool DecodeTextFile(std::string_view bytes, std::string* text, std::string* fault) {
  text->clear();
  size_t pos = 0;
  if (bytes.starts_with(kUtf16BeBom)) {
    pos = kUtf16BeBom.size();
    return decodeUtf16(bytes, &pos, ByteOrder::kBig, false, text, fault);
  }
  if (bytes.starts_with(kUtf8Bom)) pos = kUtf8Bom.size();
  bool after_utf16 = false;
  // Invariant: pos is at the start of a line.
  while (pos < bytes.size()) {
    const bool marked = bytes.substr(pos).starts_with(kUtf16LeBom);
    if (marked) pos += kUtf16LeBom.size();
    if (marked || startsUtf16Le(bytes, pos)) {
      if (!decodeUtf16(bytes, &pos, ByteOrder::kLittle, true, text, fault)) return false;
      after_utf16 = true;
      continue;
    }
    // A byte that UTF-16 text leaves over is more likely a cut character than a line of its own.
    if (after_utf16 && bytes.size() - pos == 1) {
      *fault = faultAt("half a UTF-16 character", pos);
      return false;
    }
    after_utf16 = false;
    const size_t feed = bytes.find('\n', pos);
    const size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    const std::string_view line = bytes.substr(pos, end - pos);
    const size_t nul = line.find('\0');
    if (nul != std::string_view::npos) {
      *fault = faultAt("NUL byte", pos + nul);
      return false;
    }
    text->append(line);
    pos = end;
  }
  return true;
}

}  // namespace lib
