// The progress line drawn on a terminal while files are hashed: redrawn in place a few times a
// second, on standard error, so that it never mixes with what goes to standard output.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace logtool {

// `count` and the noun that goes with it: "1 file", "0 files", "2 directories".
std::string CountText(uint64_t count, const char* one, const char* many);

// "hashed <files> files, <size>", the size in bytes below 1 KiB, then in KiB, MiB or GiB with one
// decimal: "hashed 1 file, 0 bytes", "hashed 20000 files, 97.6 MiB".
std::string ProgressText(uint64_t files, uint64_t bytes);

// Draws the progress line on `terminal`, each time over the one before; Finish() leaves the last
// line standing and moves to the next.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& terminal) : terminal_(terminal) {}

  void Draw(uint64_t files, uint64_t bytes);
  void Finish();

 private:
  std::ostream& terminal_;
  bool drawn_ = false;
};

}  // namespace logtool
