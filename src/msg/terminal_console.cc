#include "msg/terminal_console.h"

#include <string>

namespace msg {
namespace {

constexpr char kClearToEnd[] = "\x1b[K";

}  // namespace

size_t TextColumns(std::string_view text) {
  size_t n = 0;
  // A UTF-8 continuation byte belongs to the character before it.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void TerminalConsole::Write(std::string_view text) {
  ClearStatus();
  raw_.Write(text);
  if (!text.empty()) at_line_start_ = text.back() == '\n';
}

void TerminalConsole::ShowStatus(std::string_view line) {
  if (!at_line_start_) return;
  const size_t columns = TextColumns(line);
  std::string bytes = "\r";
  bytes.append(line);
  if (style_ == StatusStyle::kEscapes) {
    bytes += kClearToEnd;
  } else if (shown_ && shown_columns_ > columns) {
    bytes.append(shown_columns_ - columns, ' ');
  }
  raw_.Write(bytes);
  // A padded redraw leaves the longer width on screen, and the next erase must cover it.
  if (!shown_ || style_ == StatusStyle::kEscapes || columns > shown_columns_) {
    shown_columns_ = columns;
  }
  shown_ = true;
}

void TerminalConsole::ClearStatus() {
  if (!shown_) return;
  if (style_ == StatusStyle::kEscapes) {
    raw_.Write(std::string("\r") + kClearToEnd);
  } else {
    // Made in place, not "\r" + string: GCC 12.2 at -O3 takes that for an overlapping copy (GCC
    // bug 105651).
    std::string blanks(shown_columns_ + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    raw_.Write(blanks);
  }
  shown_ = false;
  shown_columns_ = 0;
}

}  // namespace msg
