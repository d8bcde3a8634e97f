// The console of a terminal: the text written goes to the terminal as it stands, and below it one
// status line can be drawn and redrawn in place. The status line is always erased before more
// text is written, so that what stays on the screen is the text alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "msg/console.h"

namespace msg {

// The characters of UTF-8 `text`, each taken as one column (wide characters are rare in the
// paths a status line shows, and are not told apart).
size_t TextColumns(std::string_view text);

// How a terminal lets a line be redrawn in place.
enum class StatusStyle {
  // A carriage return, the line, and "ESC [ K" to clear what an earlier, longer line left.
  kEscapes,
  // A carriage return and the line padded with blanks over what an earlier line left, for a
  // console that takes no escape sequences.
  kCarriageReturn,
};

// A console on a terminal. `raw` receives every byte; `columns` tells the terminal's width now
// (0 when unknown: then no status line is drawn).
class TerminalConsole : public Console {
 public:
  TerminalConsole(Console& raw, StatusStyle style, std::function<int()> columns)
      : raw_(raw), style_(style), columns_(std::move(columns)) {}

  void Write(std::string_view text) override;
  bool ShowsStatus() const override { return true; }
  int Columns() override { return columns_(); }
  void ShowStatus(std::string_view line) override;
  void ClearStatus() override;

 private:
  Console& raw_;
  StatusStyle style_;
  std::function<int()> columns_;
  bool shown_ = false;
  // Characters of the status line on screen, which a carriage-return redraw must cover.
  size_t shown_columns_ = 0;
  // The status line may only take a line of its own: after a line feed, or before any text.
  bool at_line_start_ = true;
};

}  // namespace msg
