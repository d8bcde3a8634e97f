// The progress line of a long file upload on a terminal: the file's path, percent, bytes sent of
// the size, the current rate and the time left, redrawn in place a few times a second and erased
// before anything else is printed. A console that is no terminal never shows it, and then an
// upload costs nothing here beyond a test of one flag per block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "msg/byte_size.h"
#include "msg/console.h"

namespace msg {

// Milliseconds of a clock that never goes back; only differences between readings matter.
using Clock = std::function<int64_t()>;

// The process's monotonic clock, read without a system call where the platform allows it.
int64_t SteadyMilliseconds();

// How long an upload runs before its line appears, and the least time between two drawings.
inline constexpr int64_t kProgressDelayMs = 1000;
inline constexpr int64_t kProgressIntervalMs = 250;

// Seconds left as "mm:ss", or "h:mm:ss" from one hour on; "--:--" when unknown (negative).
std::string TimeLeft(int64_t seconds);

// `path` cut to at most `columns` characters by replacing its middle with "...", keeping more of
// its end, where the file name is. Control characters show as "?". A path that fits is returned
// whole; fewer than 5 columns leave no room for a path and give "".
std::string ShortenMiddle(std::string_view path, int columns);

// The progress line for `path` with `sent` of `size` bytes sent at `bytes_per_second` (0 when not
// yet known), for a terminal `columns` wide. It uses at most columns - 1 characters, so that it
// never reaches the last column, where a terminal would wrap; the path fills what the figures on
// its right leave free.
std::string ProgressLine(std::string_view path, uint64_t sent, uint64_t size,
                         double bytes_per_second, int columns);

// The progress of one file upload. It shows the line once the upload has taken kProgressDelayMs,
// then redraws it at most every kProgressIntervalMs, and erases it when it is destroyed or
// finished. Nothing is shown, and the clock is never read, when the console shows no status line
// or the size is 0.
class UploadProgress {
 public:
  UploadProgress(Console& out, Clock clock, std::string_view path, uint64_t size);
  ~UploadProgress() { Finish(); }
  UploadProgress(const UploadProgress&) = delete;
  UploadProgress& operator=(const UploadProgress&) = delete;

  // Notes that `sent` bytes of the file have been sent. Reads the clock and nothing else unless a
  // drawing is due.
  void Sent(uint64_t sent) {
    if (active_) tick(sent);
  }

  // Erases the line if it is shown; nothing is drawn afterwards.
  void Finish();

 private:
  void tick(uint64_t sent);

  Console& out_;
  Clock clock_;
  std::string path_;
  uint64_t size_;
  bool active_;
  bool drawn_ = false;
  bool measured_ = false;
  int64_t next_draw_ms_ = 0;
  // The reading the rate is measured from: the start, then each drawing.
  int64_t mark_ms_ = 0;
  uint64_t mark_sent_ = 0;
  double rate_ = 0;
};

}  // namespace msg
