/*
 * Checks ActivityMeter, which sums hits over a window split into time buckets and gives Total,
 * plus Average as the total divided by the window's minutes. Time comes from a ManualTickClock.
 * Buckets step only for each full bucket length elapsed, measured as unsigned tick differences, so
 * a counter wrap still counts as the true elapsed time.
 */
#include "station/base/activity_meter.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(ActivityMeter, CountsHitsOfTheLastMinute) {
  ManualTickClock clock(1000);
  ActivityMeter meter(clock);
  meter.Init(1);
  for (int i = 0; i < 5; ++i) meter.Hit();
  clock.Advance(10000);
  EXPECT_EQ(meter.Average(), 5);
}

TEST(ActivityMeter, AHitLeavesTheAverageSixtyToSeventySecondsLater) {
  ManualTickClock clock;
  ActivityMeter meter(clock);
  meter.Init(1);
  meter.Hit();
  // The rate timer asks every 10 s.
  std::uint32_t gone_at = 0;
  for (std::uint32_t t = 10000; t <= 120000; t += 10000) {
    clock.Set(t);
    if (meter.Average() == 0) {
      gone_at = t;
      break;
    }
  }
  // With Init(1) the window is 60 s, so a poll at 60 or 70 s is the first to miss the hit.
  EXPECT_GE(gone_at, 60000u);
  EXPECT_LE(gone_at, 70000u);
}

TEST(ActivityMeter, ElapsedTimeIsTrueAcrossATickWrap) {
  struct Case {
    const char* label;
    std::uint32_t advance_ms;
    std::int32_t expected_total;
  } cases[] = {
      {"one bucket past the wrap keeps the hit", 5000, 1},
      {"a minute past the wrap clears it", 63000, 0},
  };
  for (const auto& c : cases) {
    ManualTickClock clock(0xFFFFF000u);  // 4096 ms before the wrap
    ActivityMeter meter(clock);
    meter.Init(1);
    meter.Hit();
    // 0xFFFFF000 plus 5000 lands 904 ms past zero; the unsigned difference is still 5000, one
    // bucket step.
    clock.Advance(c.advance_ms);
    EXPECT_EQ(meter.Total(), c.expected_total) << c.label;
  }
}

TEST(ActivityMeter, LessThanABucketAdvancesNothing) {
  ManualTickClock clock;
  ActivityMeter meter(clock);
  meter.Init(1);
  meter.Hit();
  clock.Advance(2999);
  EXPECT_EQ(meter.Total(), 1);
  meter.Hit();  // still the same bucket
  clock.Advance(2999);  // 5998 ms after the bucket began: one step
  EXPECT_EQ(meter.Total(), 2);
}

TEST(ActivityMeter, ALongPauseClearsEveryBucketIncludingTheCurrentOne) {
  ManualTickClock clock;
  ActivityMeter meter(clock);
  meter.Init(1);
  for (int second = 0; second < 50; second += 3) {
    meter.Hit();
    clock.Advance(3000);
    meter.Total();
  }
  meter.Hit();  // in the current bucket
  clock.Advance(21 * 3000);
  EXPECT_EQ(meter.Total(), 0);
  // And a pause of days ends at once with the same result.
  meter.Hit();
  // 0xFFFFFFF0 ms is almost a full tick cycle and must clear everything, not read as a short step.
  clock.Advance(0xFFFFFFF0u);
  EXPECT_EQ(meter.Total(), 0);
}

TEST(ActivityMeter, AverageDividesByTheWindow) {
  ManualTickClock clock;
  ActivityMeter meter(clock);
  meter.Init(2);  // 20 buckets of 6 s
  for (int i = 0; i < 7; ++i) meter.Hit();
  EXPECT_EQ(meter.Total(), 7);
  // 7 hits over a two-minute window: integer division gives 3.
  EXPECT_EQ(meter.Average(), 3);
}

}  // namespace
}  // namespace orvan
