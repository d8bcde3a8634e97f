/*
 * Checks the wording of the progress text and the exact bytes that drawing and erasing it send to
 * a terminal. The terminal is a TerminalConsole writing into a StringConsole.
 */
#include "logtool/progress.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "msg/terminal_console.h"

namespace logtool {
namespace {

TEST(ProgressTextTest, CountsFilesAndSizes) {
  // TiB is the largest unit, so the last case shows 5120.0 TiB and no larger one.
  const std::vector<std::tuple<uint64_t, uint64_t, std::string>> cases = {
      {0, 0, "hashed 0 files, 0 B"},
      {2, 1, "hashed 2 files, 1 B"},
      {1, 1023, "hashed 1 file, 1023 B"},
      {2, 1024, "hashed 2 files, 1.0 KiB"},
      // Just below 1 MiB: would read "1024.0 KiB" rounded within the unit.
      {1, 1048525, "hashed 1 file, 1.0 MiB"},
      {20000, 102345678, "hashed 20000 files, 97.6 MiB"},
      {1, 1ull << 30, "hashed 1 file, 1.0 GiB"},
      {1, 5ull << 40, "hashed 1 file, 5.0 TiB"},
      {3, 5ull << 50, "hashed 3 files, 5120.0 TiB"},
  };
  for (const auto& [files, bytes, want] : cases) {
    EXPECT_EQ(want, ProgressText(files, bytes)) << bytes;
  }
}

// A terminal `columns` wide, which keeps every byte written to it.
struct Terminal {
  // `screen` has to be declared before `console`, since members are constructed in that order and
  // `console` is given `screen`.
  explicit Terminal(int columns)
      : console(screen, msg::StatusStyle::kEscapes, [columns] { return columns; }) {}
  msg::StringConsole screen;
  msg::TerminalConsole console;
};

TEST(ProgressLineTest, RedrawsInPlaceAndLeavesNothingBehind) {
  Terminal terminal(80);
  ProgressLine line(terminal.console);
  // Finish() writes nothing unless a line is drawn, so neither this call nor the repeated one
  // below adds bytes.
  line.Finish();
  EXPECT_EQ("", terminal.screen.text());
  line.Draw(1, 10);
  line.Draw(2, 2048);
  line.Finish();
  line.Finish();
  EXPECT_EQ("\rhashed 1 file, 10 B\x1b[K\rhashed 2 files, 2.0 KiB\x1b[K\r\x1b[K",
            terminal.screen.text());
}

TEST(ProgressLineTest, CutToTheWidthOrNotShown) {
  Terminal narrow(12);
  // The temporary is destroyed at the end of the statement, and its destructor erases the line.
  // Twelve columns leave room for eleven characters, "hashed 2000".
  ProgressLine(narrow.console).Draw(20000, 5);
  EXPECT_EQ("\rhashed 2000\x1b[K\r\x1b[K", narrow.screen.text());

  Terminal unknown_width(0);
  ProgressLine(unknown_width.console).Draw(1, 1);
  EXPECT_EQ("", unknown_width.screen.text());

  msg::StringConsole pipe;
  ProgressLine(pipe).Draw(1, 1);
  EXPECT_EQ("", pipe.text());
}

}  // namespace
}  // namespace logtool
