/*
 * Replaces control characters and malformed bytes by "?" in one pass over the name.
 */
#include "msg/printable.h"

#include "lib/unicode.h"

namespace msg {

std::string PrintableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t rune = 0;
    const size_t length = lib::DecodeUtf8(name, i, &rune, lib::Utf8Rules::kWellFormed);
    if (length == 0 || rune < 0x20 || (rune >= 0x7F && rune <= 0x9F)) {
      out += '?';
      i += length == 0 ? 1 : length;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace msg
