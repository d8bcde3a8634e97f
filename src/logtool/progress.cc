#include "logtool/progress.h"

#include "msg/byte_size.h"

namespace logtool {

std::string CountText(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ProgressText(uint64_t files, uint64_t bytes) {
  return "hashed " + CountText(files, "file", "files") + ", " + msg::HumanBytes(bytes);
}

void ProgressLine::Draw(uint64_t files, uint64_t bytes) {
  if (!console_.ShowsStatus()) return;
  const int columns = console_.Columns();
  if (columns <= 1) return;
  // The text is ASCII, one column a byte; the last column stays free, where a terminal wraps.
  console_.ShowStatus(ProgressText(files, bytes).substr(0, static_cast<size_t>(columns) - 1));
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (drawn_) console_.ClearStatus();
  drawn_ = false;
}

}  // namespace logtool
