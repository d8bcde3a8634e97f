/*
 * Turns raw input lines into normalized answers and decides between going on and quitting. A line
 * loses the white space at its ends, each inner run of ASCII white space shrinks to one space, and
 * the question loop lowers ASCII capitals before comparing. The end of input counts as quitting,
 * so the loop cannot spin on a closed input.
 */
#include "lib/answers.h"

#include <cstdlib>
#include <string_view>

#include "msg/screens.h"

namespace lib {
namespace {

// Decodes the UTF-8 sequence at text[i]; returns its length, 0 when it is not valid.
size_t utf8Length(std::string_view text, size_t i, char32_t* rune) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, while a stray
  // continuation byte such as 0x80 matches no case and gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  // Keeps the payload bits of the lead byte. For C2 A0 that is 0xC2 & 0x1F = 2, and the loop then
  // makes (2 << 6) | 0x20 = 0xA0.
  char32_t r = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    r = (r << 6) | (cc & 0x3F);
  }
  *rune = r;
  return len;
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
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
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Removes Unicode white space from both ends of `text`.
std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    char32_t r;
    size_t len = utf8Length(text, 0, &r);
    if (len == 0 || !isUnicodeSpace(r)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    size_t start = text.size() - 1;
    // The size limit stops the scan at four bytes, the longest sequence, however many continuation
    // bytes precede.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    char32_t r;
    size_t len = utf8Length(text, start, &r);
    // A mismatch means the last bytes are not one whole character, so they stay.
    if (len != text.size() - start || !isUnicodeSpace(r)) break;
    text.remove_suffix(len);
  }
  return text;
}

bool isCollapsedSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

bool readInputLine(BufferedInput& input, std::string* answer) {
  std::string line;
  if (!input.ReadLine(&line)) {
    answer->clear();
    return false;
  }
  std::string_view trimmed = trimSpace(line);
  answer->clear();
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (isCollapsedSpace(trimmed[i])) {
      while (i + 1 < trimmed.size() && isCollapsedSpace(trimmed[i + 1])) ++i;
      answer->push_back(' ');
    } else {
      answer->push_back(trimmed[i]);
    }
  }
  return true;
}

Answer AskYesOrQuit(BufferedInput& input, msg::Console& out) {
  std::string answer;
  for (;;) {
    // False comes only with the end of input; a blank line gives an empty answer and is asked
    // again.
    if (!readInputLine(input, &answer)) return Answer::kQuit;
    for (char& c : answer) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (answer == "q") return Answer::kQuit;
    if (answer == "y" || answer == "yes") return Answer::kYes;
    msg::PrintWrongInput(out);
  }
}

void InputSelection() {
  msg::Console& out = msg::ProcessConsole();
  if (AskYesOrQuit(ProcessInput(), out) == Answer::kQuit) {
    msg::PrintGoodbye(out);
    std::exit(0);
  }
}

}  // namespace lib
