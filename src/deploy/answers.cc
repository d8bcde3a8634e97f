/*
 * Turns lines of operator input into a yes or a quit. readInputLine trims and collapses a line,
 * AskYesOrQuit lower-cases the result and compares it whole, and InputSelection acts on the
 * outcome for the process's own console and input. Each question consumes lines up to the one that
 * answers it, and later lines stay for the next question.
 */
#include "deploy/answers.h"

#include <cstdlib>
#include <string_view>

#include "lib/ascii.h"
#include "lib/unicode.h"
#include "msg/screens.h"

namespace deploy {
namespace {

// Removes Unicode white space from both ends of `text`.
std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    char32_t r;
    size_t len = lib::DecodeUtf8(text, 0, &r, lib::Utf8Rules::kShape);
    // A length of zero must end the loop, since removing nothing would repeat it forever.
    if (len == 0 || !lib::IsUnicodeSpace(r)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    size_t start = text.size() - 1;
    // A UTF-8 character has at most four bytes, which bounds the walk. For the ideographic space
    // E3 80 80 it goes back two bytes, and the decoded length 3 then matches the bytes up to the
    // end.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    char32_t r;
    size_t len = lib::DecodeUtf8(text, start, &r, lib::Utf8Rules::kShape);
    if (len != text.size() - start || !lib::IsUnicodeSpace(r)) break;
    text.remove_suffix(len);
  }
  return text;
}

bool isCollapsedSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

bool readInputLine(lib::BufferedInput& input, std::string* answer) {
  std::string line;
  if (!input.ReadLine(&line)) {
    answer->clear();
    return false;
  }
  std::string_view trimmed = trimSpace(line);
  answer->clear();
  for (size_t i = 0; i < trimmed.size(); ++i) {
    // The comparison is by byte and ASCII only, so the bytes of a multi-byte space inside the line
    // are copied unchanged.
    if (isCollapsedSpace(trimmed[i])) {
      while (i + 1 < trimmed.size() && isCollapsedSpace(trimmed[i + 1])) ++i;
      answer->push_back(' ');
    } else {
      answer->push_back(trimmed[i]);
    }
  }
  return true;
}

Answer AskYesOrQuit(lib::BufferedInput& input, msg::Console& out) {
  std::string answer;
  for (;;) {
    if (!readInputLine(input, &answer)) return Answer::kQuit;
    for (char& c : answer) c = lib::AsciiLower(c);
    if (answer == "q") return Answer::kQuit;
    if (answer == "y" || answer == "yes") return Answer::kYes;
    msg::PrintWrongInput(out);
  }
}

void InputSelection() {
  msg::Console& out = msg::ProcessConsole();
  if (AskYesOrQuit(lib::ProcessInput(), out) == Answer::kQuit) {
    msg::PrintGoodbye(out);
    std::exit(0);
  }
}

}  // namespace deploy
