#include "msg/byte_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace msg {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB << 10;
constexpr uint64_t kGiB = kMiB << 10;
constexpr uint64_t kTiB = kGiB << 10;

// The last count that rounds below 1024.0 of a unit, and the first that shows as the next unit:
// 1023.95 of the unit is the border.
uint64_t lastBelowNextUnit(uint64_t unit) { return (unit * 102395 - 1) / 100; }

TEST(HumanBytesTest, UnitBoundaries) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {kKiB - 1, "1023 B"},
      {kKiB, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1023 * kKiB + 900, "1023.9 KiB"},
      {lastBelowNextUnit(kKiB), "1023.9 KiB"},
      {lastBelowNextUnit(kKiB) + 1, "1.0 MiB"},
      {kMiB - 1, "1.0 MiB"},
      {kMiB, "1.0 MiB"},
      {512 * kMiB + 52428, "512.0 MiB"},
      {512 * kMiB + 52429, "512.1 MiB"},
      {lastBelowNextUnit(kMiB), "1023.9 MiB"},
      {lastBelowNextUnit(kMiB) + 1, "1.0 GiB"},
      {kGiB, "1.0 GiB"},
      {lastBelowNextUnit(kGiB), "1023.9 GiB"},
      {lastBelowNextUnit(kGiB) + 1, "1.0 TiB"},
      {5 * kTiB, "5.0 TiB"},
      // No unit above TiB: the number grows.
      {1024 * kTiB, "1024.0 TiB"},
      {3072 * kTiB, "3072.0 TiB"},
      {std::numeric_limits<uint64_t>::max(), "16777216.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, HumanBytes(c.bytes)) << c.bytes;
}

}  // namespace
}  // namespace msg
