/*
 * Drives a TerminalConsole by lists of steps and compares the raw bytes that reach the console
 * beneath it, where redraws and erasures can be seen. A second test checks that the width is not
 * cached.
 */
#include "msg/terminal_console.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace msg {
namespace {

using Step = std::function<void(Console&)>;

// Keeps the pointer, not a copy, so the text must outlive the step; the string literals used below
// do.
Step show(const char* line) {
  return [line](Console& c) { c.ShowStatus(line); };
}
Step write(const char* text) {
  return [text](Console& c) { c.Write(text); };
}
Step clear() {
  return [](Console& c) { c.ClearStatus(); };
}

TEST(TerminalConsoleTest, StatusLineIsErasedBeforeAnyText) {
  // In the row with a shorter line, "ab" is padded to cover "abcd" and the covered width stays 4:
  // "abc" therefore gets one blank and the erase writes four. In the prompt row the status is
  // dropped after ":" and after the empty write, until a line feed ends that line.
  const struct {
    const char* name;
    StatusStyle style;
    std::vector<Step> steps;
    std::string bytes;
  } cases[] = {
      {"escapes: redraw and erase before text",
       StatusStyle::kEscapes,
       {show("abcd"), show("ab"), write(" [file] f\n")},
       "\rabcd\x1b[K\rab\x1b[K\r\x1b[K [file] f\n"},
      {"escapes: erased once",
       StatusStyle::kEscapes,
       {show("ab"), clear(), clear()},
       "\rab\x1b[K\r\x1b[K"},
      {"blanks: a shorter line covers the longer one",
       StatusStyle::kCarriageReturn,
       {show("abcd"), show("ab"), show("abc"), write("x\n")},
       "\rabcd\rab  \rabc \r    \rx\n"},
      {"blanks: nothing shown, nothing erased",
       StatusStyle::kCarriageReturn,
       {clear(), write("x\n"), clear()},
       "x\n"},
      {"characters, not bytes, are covered",
       StatusStyle::kCarriageReturn,
       {show("\xc3\xa4\xc3\xa4"), clear()},
       "\r\xc3\xa4\xc3\xa4\r  \r"},
      {"no status line behind a prompt",
       StatusStyle::kEscapes,
       {write(":"), show("ab"), write(""), show("ab"), write("\n"), show("cd")},
       ":\n\rcd\x1b[K"},
  };
  for (const auto& c : cases) {
    StringConsole raw;
    TerminalConsole terminal(raw, c.style, [] { return 80; });
    for (const Step& step : c.steps) step(terminal);
    EXPECT_EQ(c.bytes, raw.text()) << c.name;
  }
}

TEST(TerminalConsoleTest, WidthIsAskedEachTime) {
  StringConsole raw;
  int width = 80;
  // The lambda holds `width` by reference, so the later assignment reaches the console.
  TerminalConsole terminal(raw, StatusStyle::kEscapes, [&width] { return width; });
  EXPECT_TRUE(terminal.ShowsStatus());
  EXPECT_EQ(80, terminal.Columns());
  width = 120;
  EXPECT_EQ(120, terminal.Columns());
  EXPECT_FALSE(raw.ShowsStatus());
}

}  // namespace
}  // namespace msg
