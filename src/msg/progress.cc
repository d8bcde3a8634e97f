/*
 * Times, measures and lays out the status line of an upload. The constructor takes the first clock
 * reading; a tick that is due measures the rate since the last mark, moves the mark and has
 * ProgressLine lay out the text, which ShowStatus then draws. ProgressLine builds the figures
 * first and gives ShortenMiddle the width that is left for the path. Finish clears the line and
 * switches later calls off.
 */
#include "msg/progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "msg/printable.h"
#include "msg/terminal_console.h"

namespace msg {
namespace {

// A UTF-8 continuation byte belongs to the character before it and takes no column of its own.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset of the character that starts `columns` characters into `text`.
size_t offsetOfColumn(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // `seen` is compared before it is raised, so 0 columns gives offset 0, and a cut falls before
    // a whole character.
    if (startsCharacter(text[i]) && seen++ == columns) return i;
  }
  return text.size();
}

}  // namespace

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TimeLeft(int64_t seconds) {
  if (seconds < 0) return "--:--";
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  return text;
}

std::string ShortenMiddle(std::string_view path, int columns) {
  const std::string text = PrintableName(path);
  const size_t have = TextColumns(text);
  if (columns < 0 || have <= static_cast<size_t>(columns)) return text;
  if (columns < 5) return "";
  // Three columns go to the dots, and an odd rest favours the end: 8 columns keep 5, 2 before and
  // 3 after, so "abcdefghij" becomes "ab...hij".
  const size_t keep = static_cast<size_t>(columns) - 3;
  const size_t head = keep / 2;
  const size_t tail = keep - head;
  return text.substr(0, offsetOfColumn(text, head)) + "..." +
         text.substr(offsetOfColumn(text, have - tail));
}

std::string ProgressLine(std::string_view path, uint64_t sent, uint64_t size,
                         double bytes_per_second, int columns) {
  // A file that grew may have sent more than `size`; without the cap, size - shown would wrap
  // below zero.
  const uint64_t shown = sent < size ? sent : size;
  const int percent = size == 0 ? 100 : static_cast<int>(shown * 100 / size);
  int64_t left = -1;
  std::string rate = "--/s";
  if (bytes_per_second > 0) {
    rate = HumanBytes(static_cast<uint64_t>(std::llround(bytes_per_second))) + "/s";
    // Rounded up, so 00:00 comes only when nothing is left: 2000 bytes at 1500 a second show
    // 00:02.
    left = static_cast<int64_t>(std::ceil(static_cast<double>(size - shown) / bytes_per_second));
  }
  char figures[160];
  std::snprintf(figures, sizeof figures, "  %3d%%  %s of %s  %s  %s left", percent,
                HumanBytes(sent).c_str(), HumanBytes(size).c_str(), rate.c_str(),
                TimeLeft(left).c_str());
  std::string line;
  if (columns <= 1) return line;
  const size_t width = static_cast<size_t>(columns) - 1;
  const size_t figure_columns = TextColumns(figures);
  if (figure_columns < width) {
    line = ShortenMiddle(path, static_cast<int>(width - figure_columns));
    line.append(width - figure_columns - TextColumns(line), ' ');
  }
  line += figures;
  return line.substr(0, offsetOfColumn(line, width));
}

UploadProgress::UploadProgress(Console& out, Clock clock, std::string_view path, uint64_t size)
    : out_(out), clock_(std::move(clock)), size_(size) {
  active_ = size_ > 0 && out_.ShowsStatus();
  if (active_) {
    path_ = path;
    mark_ms_ = clock_();
    next_draw_ms_ = mark_ms_ + kProgressDelayMs;
  }
}

void UploadProgress::tick(uint64_t sent) {
  const int64_t now = clock_();
  // From here on `now` is at least 250 ms past the mark, so the division below never has a zero
  // divisor.
  if (now < next_draw_ms_) return;
  const double measured =
      static_cast<double>(sent - mark_sent_) * 1000 / static_cast<double>(now - mark_ms_);
  // Half the last figure and half the new one: steady enough to read, quick to follow a change.
  rate_ = measured_ ? (rate_ + measured) / 2 : measured;
  measured_ = true;
  mark_ms_ = now;
  mark_sent_ = sent;
  next_draw_ms_ = now + kProgressIntervalMs;
  // A terminal of unknown width gets no line.
  const std::string line = ProgressLine(path_, sent, size_, rate_, out_.Columns());
  // The mark has moved already, so the next rate is measured from this reading even though nothing
  // is drawn.
  if (line.empty()) return;
  out_.ShowStatus(line);
  drawn_ = true;
}

void UploadProgress::Finish() {
  // Without drawn_, the destructor would clear the status a second time after an explicit Finish.
  if (drawn_) out_.ClearStatus();
  drawn_ = false;
  active_ = false;
}

}  // namespace msg
