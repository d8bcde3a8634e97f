/*
 * Decodes one UTF-8 sequence at a time and classifies white space, holding no state. DecodeUtf8
 * takes the length from the lead byte, gathers the bits of the continuation bytes, and only then
 * applies the stricter rules to the finished value.
 */
#include "lib/unicode.h"

namespace lib {

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

// The lead byte is read before any check, so pos must be less than text.size().
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* rune, Utf8Rules rules) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  const size_t length = Utf8SequenceLength(lead);
  if (length == 0 || pos + length > text.size()) return 0;
  // The mask drops the length bits of the lead. For E2 82 AC the length is 3 and the mask 0x0F, so
  // r goes 0x2, 0x82, 0x20AC.
  char32_t r = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[pos + k]);
    if ((next & 0xC0) != 0x80) return 0;
    r = (r << 6) | (next & 0x3F);
  }
  if (rules == Utf8Rules::kWellFormed) {
    // The least value that needs a sequence of each length; anything below it is overlong.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 A0 spells 0x20, below the 0x80 that two bytes need, so it is refused as overlong.
    if (r < kLeast[length] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  }
  *rune = r;
  return length;
}

bool IsUnicodeSpace(char32_t rune) {
  switch (rune) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

}  // namespace lib
