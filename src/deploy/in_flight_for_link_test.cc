#include "deploy/in_flight_for_link.h"

#include <gtest/gtest.h>

namespace deploy {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(RequestsInFlightForTest, AsManyAsTheRoundTripNeedsWithinWhatWasAsked) {
  const struct {
    size_t requested;
    microseconds round_trip;
    size_t want;
  } cases[] = {
      {1, milliseconds(80), 1},       // one at a time stays one at a time
      {8, microseconds(30), 8},       // a small value is kept whatever the link
      {16, microseconds(0), 16},
      {17, microseconds(0), 16},      // loopback: 16
      {256, microseconds(50), 16},
      {1024, microseconds(900), 16},
      {256, milliseconds(5), 80},     // 16 a millisecond
      {256, microseconds(5001), 81},  // rounded up
      {256, milliseconds(20), 256},   // the internet: what was asked
      {1024, milliseconds(20), 320},
      {1024, milliseconds(80), 1024},
      {256, microseconds(-5), 16},    // a clock that went wrong asks for the fewest
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, RequestsInFlightFor(c.requested, c.round_trip))
        << c.requested << " asked, " << c.round_trip.count() << " us";
  }
}

TEST(SessionsForTest, OneSessionWhereTheRoundTripIsTooShortForTheWindowToCount) {
  EXPECT_EQ(1, SessionsFor(4, microseconds(40)));
  EXPECT_EQ(1, SessionsFor(4, microseconds(1999)));
  EXPECT_EQ(4, SessionsFor(4, milliseconds(2)));
  EXPECT_EQ(16, SessionsFor(16, milliseconds(80)));
  EXPECT_EQ(1, SessionsFor(1, milliseconds(80)));
}

}  // namespace
}  // namespace deploy
