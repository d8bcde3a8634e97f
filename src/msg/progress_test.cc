/*
 * Checks the text helpers on tables of inputs, and UploadProgress against a scripted clock and a
 * recording console. The fixture owns both: a test moves now_, calls Sent and looks at events_.
 * The expected lines come from ProgressLine itself, so the drawing tests cover when and at what
 * rate a line is drawn, while its wording is checked in the ProgressLine table.
 */
#include "msg/progress.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace msg {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// The cases stand on both sides of the change of form: 3599 is 59:59 and 3600 is 1:00:00. Hours
// are not folded into days, so 360000 seconds give 100 hours.
TEST(ProgressTest, TimeLeft) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {-1, "--:--"},   {0, "00:00"},      {59, "00:59"},       {83, "01:23"},
      {3599, "59:59"}, {3600, "1:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, TimeLeft(c.seconds)) << c.seconds;
}

// The widths around the limits matter: ten characters fit in 10 columns, lose their middle from 9
// down to 5, and give "" at 4, where the dots and a character on each side no longer fit.
TEST(ProgressTest, ShortenMiddle) {
  const struct {
    const char* path;
    int columns;
    const char* text;
  } cases[] = {
      {"css/site.css", 20, "css/site.css"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 9, "abc...hij"},
      {"abcdefghij", 8, "ab...hij"},
      {"abcdefghij", 5, "a...j"},
      {"abcdefghij", 4, ""},
      {"media/video/2026/intro-full.mp4", 20, "media/vi...-full.mp4"},
      {"a\tb\x1b[2J\x7f", 20, "a?b?[2J?"},
      // A CSI as one UTF-8 character goes too; a no-break space and a cut-off sequence stay.
      {"a\xc2\x9b[2Jb\xc2\xa0z\xc2", 20, "a?[2Jb\xc2\xa0z?"},
      // Characters, not bytes, are counted and kept whole.
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4/\xc3\xbc.txt", 9,
       "\xc3\xa4\xc3\xa4\xc3\xa4...txt"},
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4/\xc3\xbc.txt", 12,
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4/\xc3\xbc.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, ShortenMiddle(c.path, c.columns)) << c.path << " " << c.columns;
  }
}

// The path, blanks up to the figures, and the figures, in `columns` - 1 characters.
std::string Padded(const std::string& path, const std::string& figures, int columns) {
  // Counts bytes, so both strings must be ASCII, and together they must fit in columns - 1, or the
  // count of blanks wraps below zero.
  return path + std::string(columns - 1 - path.size() - figures.size(), ' ') + figures;
}

TEST(ProgressTest, ProgressLineFillsTheWidthLessOne) {
  // 512 MiB left at 12.5 MiB/s is 40.96 seconds, shown as 00:41. The string is 52 columns wide, so
  // a terminal of 56 leaves 3, too few for a path.
  const std::string half = "   50%  512.0 MiB of 1.0 GiB  12.5 MiB/s  00:41 left";
  const struct {
    const char* name;
    const char* path;
    uint64_t sent, size;
    double rate;
    int columns;
    std::string line;
  } cases[] = {
      {"path padded", "video/intro.mp4", 512 * kMiB, 1024 * kMiB, 12.5 * kMiB, 80,
       Padded("video/intro.mp4", half, 80)},
      {"path shortened", "media/video/2026/intro-full-length.mp4", 512 * kMiB, 1024 * kMiB,
       12.5 * kMiB, 67, "media...th.mp4" + half},
      {"no room for a path", "video/intro.mp4", 512 * kMiB, 1024 * kMiB, 12.5 * kMiB, 56,
       "   " + half},
      {"figures cut", "video/intro.mp4", 512 * kMiB, 1024 * kMiB, 12.5 * kMiB, 20,
       "   50%  512.0 MiB o"},
      {"unknown width", "video/intro.mp4", 512 * kMiB, 1024 * kMiB, 12.5 * kMiB, 0, ""},
      {"rate not known yet", "a.bin", 0, 2048, 0, 60,
       Padded("a.bin", "    0%  0 B of 2.0 KiB  --/s  --:-- left", 60)},
      {"time left rounded up", "a.bin", 1000, 3000, 1500, 60,
       Padded("a.bin", "   33%  1000 B of 2.9 KiB  1.5 KiB/s  00:02 left", 60)},
      {"file grew while sent", "a.bin", 5000, 3000, 1500, 60,
       Padded("a.bin", "  100%  4.9 KiB of 2.9 KiB  1.5 KiB/s  00:00 left", 60)},
  };
  for (const auto& c : cases) {
    const std::string line = ProgressLine(c.path, c.sent, c.size, c.rate, c.columns);
    EXPECT_EQ(c.line, line) << c.name;
    // An unknown width gives an empty line, which has no width to fill; the other expected lines
    // are ASCII, so bytes equal columns.
    if (c.columns > 1) {
      EXPECT_EQ(static_cast<size_t>(c.columns - 1), line.size()) << c.name;
    }
  }
}

// A terminal console that records what is asked of it.
class RecordingTerminal : public Console {
 public:
  // The prefix keeps plain output apart from a status line, which is recorded bare.
  void Write(std::string_view text) override { events_.push_back("write " + std::string(text)); }
  bool ShowsStatus() const override { return shows_status_; }
  int Columns() override { return columns_; }
  void ShowStatus(std::string_view line) override { events_.push_back(std::string(line)); }
  void ClearStatus() override { events_.push_back("clear"); }

  bool shows_status_ = true;
  int columns_ = 80;
  std::vector<std::string> events_;
};

class UploadProgressTest : public testing::Test {
 protected:
  // The lambda refers to the fixture, so a test can still move now_ after UploadProgress has taken
  // the clock.
  Clock FakeClock() {
    return [this] {
      ++reads_;
      return now_;
    };
  }
  // The path, size and 80 columns have to match the UploadProgress under test and columns_.
  std::string Line(uint64_t sent, double rate) {
    return ProgressLine("big.bin", sent, 100 * kMiB, rate, 80);
  }

  RecordingTerminal out_;
  // Not 0, so a reading mistaken for the time elapsed would draw at the first step.
  int64_t now_ = 5000;
  int reads_ = 0;
};

TEST_F(UploadProgressTest, DrawsAfterOneSecondThenAtMostFourTimesASecond) {
  const struct {
    int64_t at;  // milliseconds after the start
    uint64_t sent;
    std::string drawn;  // "" when nothing is drawn
  } steps[] = {
      {10, 1 * kMiB, ""},
      {999, 9 * kMiB, ""},
      {1000, 10 * kMiB, Line(10 * kMiB, 10 * kMiB)},
      {1100, 11 * kMiB, ""},
      {1249, 12 * kMiB, ""},
      // 4 MiB in a quarter second is 16 MiB/s; half of that and half of the last figure: 13.
      {1250, 14 * kMiB, Line(14 * kMiB, 13 * kMiB)},
      {1400, 15 * kMiB, ""},
      // 1 MiB in a second is 1 MiB/s; with the last figure: 7.
      {2250, 15 * kMiB, Line(15 * kMiB, 7 * kMiB)},
  };
  const int64_t start = now_;
  UploadProgress progress(out_, FakeClock(), "big.bin", 100 * kMiB);
  EXPECT_EQ(1, reads_);
  for (const auto& step : steps) {
    now_ = start + step.at;
    out_.events_.clear();
    progress.Sent(step.sent);
    EXPECT_EQ(
        step.drawn.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.drawn},
        out_.events_)
        << step.at;
  }
  // One reading at construction and one for each Sent, whether it draws or not.
  EXPECT_EQ(1 + static_cast<int>(std::size(steps)), reads_);
  out_.events_.clear();
  progress.Finish();
  progress.Sent(90 * kMiB);
  now_ += 10000;
  // Long past the time of the next drawing, so only the finished state keeps the line away.
  progress.Sent(95 * kMiB);
  EXPECT_EQ(std::vector<std::string>{"clear"}, out_.events_);
}

// One millisecond decides: at 999 nothing is drawn, so nothing is cleared; at 1000 the line
// appears and the destructor clears it.
TEST_F(UploadProgressTest, ErasedWhenDestroyedOnlyIfDrawn) {
  {
    UploadProgress quick(out_, FakeClock(), "big.bin", 100 * kMiB);
    now_ += 999;
    quick.Sent(100 * kMiB);
  }
  EXPECT_EQ(std::vector<std::string>{}, out_.events_);
  {
    UploadProgress slow(out_, FakeClock(), "big.bin", 100 * kMiB);
    now_ += 1000;
    slow.Sent(kMiB);
  }
  EXPECT_EQ((std::vector<std::string>{Line(kMiB, kMiB), "clear"}), out_.events_);
}

// The drawing falls due but its line is empty, so no status is shown and no clear follows.
TEST_F(UploadProgressTest, NothingShownOnATerminalOfUnknownWidth) {
  out_.columns_ = 0;
  {
    UploadProgress progress(out_, FakeClock(), "big.bin", 100 * kMiB);
    now_ += 1000;
    progress.Sent(kMiB);
  }
  EXPECT_EQ(std::vector<std::string>{}, out_.events_);
}

TEST_F(UploadProgressTest, NoClockAndNothingShownWithoutATerminalOrASize) {
  const struct {
    const char* name;
    bool terminal;
    uint64_t size;
  } cases[] = {{"pipe", false, 100 * kMiB}, {"empty file", true, 0}};
  for (const auto& c : cases) {
    out_.shows_status_ = c.terminal;
    reads_ = 0;
    {
      UploadProgress progress(out_, FakeClock(), "big.bin", c.size);
      for (int i = 1; i <= 100; ++i) {
        now_ += 1000;
        progress.Sent(i * kMiB);
      }
    }
    EXPECT_EQ(0, reads_) << c.name;
    EXPECT_EQ(std::vector<std::string>{}, out_.events_) << c.name;
  }
}

}  // namespace
}  // namespace msg
