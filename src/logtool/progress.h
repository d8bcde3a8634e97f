// The progress line shown while files are hashed: on a console that shows a status line (a
// terminal), redrawn in place and erased when the hashing ends. The tool draws it on standard
// error, so that it never mixes with what goes to standard output.
#pragma once

#include <cstdint>
#include <string>

#include "msg/console.h"

namespace logtool {

// `count` and the noun that goes with it: "1 file", "0 files", "2 directories".
std::string CountText(uint64_t count, const char* one, const char* many);

// "hashed <files> files, <size>", the size as msg::HumanBytes writes it: "hashed 1 file, 0 B",
// "hashed 20000 files, 97.6 MiB".
std::string ProgressText(uint64_t files, uint64_t bytes);

// Draws the progress line as the status line of `console`, each time over the one before, cut to
// fit the terminal's width; Finish() erases it. Nothing is drawn on a console that shows no status
// line or whose width is unknown.
class ProgressLine {
 public:
  explicit ProgressLine(msg::Console& console) : console_(console) {}
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Draw(uint64_t files, uint64_t bytes);
  void Finish();

 private:
  msg::Console& console_;
  bool drawn_ = false;
};

}  // namespace logtool
