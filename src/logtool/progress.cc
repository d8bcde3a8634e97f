#include "logtool/progress.h"

#include <cstdio>

namespace logtool {

std::string CountText(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ProgressText(uint64_t files, uint64_t bytes) {
  std::string size;
  if (bytes < 1024) {
    size = CountText(bytes, "byte", "bytes");
  } else {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
      value /= 1024;
      ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    size = text;
  }
  return "hashed " + CountText(files, "file", "files") + ", " + size;
}

void ProgressLine::Draw(uint64_t files, uint64_t bytes) {
  // Carriage return, the line, then erase whatever a longer line before left to the right.
  terminal_ << '\r' << ProgressText(files, bytes) << "\x1b[K" << std::flush;
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (drawn_) terminal_ << '\n' << std::flush;
  drawn_ = false;
}

}  // namespace logtool
