#include "lib/quote.h"

#include <cstdint>
#include <cstdio>

#include "lib/unicode.h"

namespace lib {
namespace {

// Characters outside ASCII that Go's strconv.IsPrint rejects among the assigned ones.
bool isNonPrinting(uint32_t r) {
  if (r >= 0x80 && r <= 0xA0) return true;  // C1 controls and the no-break space
  switch (r) {
    case 0xAD:
    case 0x61C:
    case 0x6DD:
    case 0x70F:
    case 0x890:
    case 0x891:
    case 0x8E2:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case 0x110BD:
    case 0x110CD:
    case 0xE0001:
      return true;
  }
  if (r >= 0x600 && r <= 0x605) return true;
  if (r >= 0x2000 && r <= 0x200F) return true;  // spaces, zero-width and direction marks
  if (r >= 0x2028 && r <= 0x202E) return true;  // separators and embedding controls
  if (r >= 0x2060 && r <= 0x206F) return true;
  if (r >= 0xD800 && r <= 0xF8FF) return true;  // surrogates and private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return true;
  if ((r & 0xFFFE) == 0xFFFE) return true;  // U+FFFE, U+FFFF in every plane
  if (r >= 0xFFF9 && r <= 0xFFFB) return true;
  if (r >= 0x13430 && r <= 0x1343F) return true;
  if (r >= 0x1BCA0 && r <= 0x1BCA3) return true;
  if (r >= 0x1D173 && r <= 0x1D17A) return true;
  if (r >= 0xE0020 && r <= 0xE007F) return true;
  if (r >= 0xF0000) return true;  // supplementary private use
  return false;
}

void appendHex(std::string* out, const char* format, uint32_t v) {
  char b[12];
  int n = std::snprintf(b, sizeof b, format, v);
  out->append(b, static_cast<size_t>(n));
}

// Appends `text` to `out` escaped as between QuoteGo's quotes; `quote_marks` says whether `"` and
// `\` are escaped too.
void appendEscaped(std::string& out, std::string_view text, bool quote_marks) {
  while (!text.empty()) {
    // Unicode's well-formed UTF-8 is what Go's utf8.DecodeRune accepts; a byte that starts no
    // such sequence is escaped alone.
    char32_t r;
    const size_t n = lib::DecodeUtf8(text, 0, &r, lib::Utf8Rules::kWellFormed);
    if (n == 0) {
      appendHex(&out, "\\x%02x", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (quote_marks && (r == '"' || r == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (r >= 0x20 && r < 0x7F) {
      out.push_back(static_cast<char>(r));
    } else if (r < 0x80) {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          appendHex(&out, "\\x%02x", r);
      }
    } else if (!isNonPrinting(r)) {
      out.append(text.substr(0, n));
    } else if (r < 0x10000) {
      appendHex(&out, "\\u%04x", r);
    } else {
      appendHex(&out, "\\U%08x", r);
    }
    text.remove_prefix(n);
  }
}

}  // namespace

std::string QuoteGo(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  appendEscaped(out, text, true);
  out.push_back('"');
  return out;
}

std::string EscapeNonPrinting(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

}  // namespace lib
