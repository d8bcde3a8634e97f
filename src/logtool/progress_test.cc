#include "logtool/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace logtool {
namespace {

TEST(ProgressTextTest, CountsFilesAndSizes) {
  const std::vector<std::tuple<uint64_t, uint64_t, std::string>> cases = {
      {0, 0, "hashed 0 files, 0 bytes"},
      {2, 1, "hashed 2 files, 1 byte"},
      {1, 1023, "hashed 1 file, 1023 bytes"},
      {2, 1024, "hashed 2 files, 1.0 KiB"},
      {20000, 102345678, "hashed 20000 files, 97.6 MiB"},
      {1, 1ull << 30, "hashed 1 file, 1.0 GiB"},
      {1, 5ull << 40, "hashed 1 file, 5.0 TiB"},
      {3, 5ull << 50, "hashed 3 files, 5120.0 TiB"},
  };
  for (const auto& [files, bytes, want] : cases) EXPECT_EQ(want, ProgressText(files, bytes));
}

TEST(ProgressLineTest, RedrawsInPlaceAndEndsTheLineOnce) {
  std::ostringstream terminal;
  ProgressLine line(terminal);
  line.Finish();
  EXPECT_EQ("", terminal.str());
  line.Draw(1, 10);
  line.Draw(2, 20);
  line.Finish();
  line.Finish();
  EXPECT_EQ("\rhashed 1 file, 10 bytes\x1b[K\rhashed 2 files, 20 bytes\x1b[K\n", terminal.str());
}

}  // namespace
}  // namespace logtool
