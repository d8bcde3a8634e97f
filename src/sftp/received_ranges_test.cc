// Which bytes of a file read in pieces have arrived, and where it ends.
#include "sftp/received_ranges.h"

#include <gtest/gtest.h>

#include <vector>

namespace sftp {
namespace {

// One event: a range [offset, offset + length) that arrived, or, with `end` set, the end of the
// file reported at `offset`.
struct Event {
  uint64_t offset;
  uint64_t length;
  bool end = false;
};

TEST(ReceivedRangesTest, ContiguousBytesAndLength) {
  constexpr uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* name;
    std::vector<Event> events;
    uint64_t contiguous;
    uint64_t end;  // kNone when no end was reported
    uint64_t length;
  };
  const Case cases[] = {
      {"nothing", {}, 0, kNone, 0},
      {"in order", {{0, 10}, {10, 10}}, 20, kNone, 20},
      {"beyond a gap", {{10, 10}}, 0, kNone, 0},
      {"gap filled", {{10, 10}, {0, 10}}, 20, kNone, 20},
      {"reverse order", {{20, 5}, {10, 10}, {0, 10}}, 25, kNone, 25},
      {"two gaps, one filled", {{30, 5}, {10, 10}, {0, 10}}, 20, kNone, 20},
      {"overlapping", {{0, 10}, {5, 10}, {2, 3}}, 15, kNone, 15},
      {"overlapping beyond a gap", {{10, 5}, {10, 10}, {12, 2}, {0, 10}}, 20, kNone, 20},
      {"piece reaching into the start", {{5, 10}, {0, 8}}, 15, kNone, 15},
      {"repeated", {{0, 10}, {0, 10}}, 10, kNone, 10},
      {"end after the data", {{0, 10}, {10, 0, true}}, 10, 10, 10},
      {"smallest end counts", {{0, 10}, {30, 0, true}, {10, 0, true}}, 10, 10, 10},
      {"bytes beyond the end", {{0, 10}, {10, 5}, {12, 0, true}}, 15, 12, 12},
      {"end before a gap fills", {{20, 5}, {10, 0, true}, {0, 10}}, 10, 10, 10},
      {"end at the start", {{0, 0, true}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ReceivedRanges r;
    for (const Event& e : c.events) {
      if (e.end) {
        r.EndAt(e.offset);
      } else {
        r.Add(e.offset, e.length);
      }
    }
    EXPECT_EQ(c.contiguous, r.contiguous()) << c.name;
    EXPECT_EQ(c.end != kNone, r.end_known()) << c.name;
    EXPECT_EQ(c.length, r.Length()) << c.name;
    if (c.end == kNone) {
      EXPECT_TRUE(r.BeforeEnd(kNone - 1)) << c.name;
    } else {
      if (c.end > 0) {
        EXPECT_TRUE(r.BeforeEnd(c.end - 1)) << c.name;
      }
      EXPECT_FALSE(r.BeforeEnd(c.end)) << c.name;
    }
  }
}

}  // namespace
}  // namespace sftp
