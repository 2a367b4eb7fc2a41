// When the receive thread may connect again, on the manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardlib/reconnect_back_off.h"
#include "platform/sync/tick_clock.h"

namespace orvan::zephrin {
namespace {

// Connected() alone does not end an episode, because no record is received here, so the count
// climbs on each pass. Failure n waits 10·2^(n-1) ms: failure 1 waits 10 and failure 8 waits 1280.
// Failure 9 would be 2560, so it is capped to 2000.
TEST(ReconnectBackOff, DoublesFromTheSecondFailureInARowUpToTheCap) {
  ManualTickClock clock(5000);
  ReconnectBackOff back_off(clock);
  EXPECT_EQ(back_off.WaitMs(), 0u) << "the first connect is made at once";
  const std::vector<std::uint32_t> delays = {10, 20, 40, 80, 160, 320, 640, 1280, 2000, 2000, 2000};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    EXPECT_EQ(back_off.ConnectionFailed(), i + 1);
    EXPECT_EQ(back_off.InEpisode(), i >= 1) << "failure " << i + 1;
    EXPECT_EQ(back_off.WaitMs(), delays[i]) << "failure " << i + 1;
    // One tick short of the delay still leaves 1 ms, and the last tick brings it to 0, so the wait
    // ends exactly at the delay. Starting the clock at 5000 shows the delay is measured from the
    // failure, not from zero.
    clock.Advance(delays[i] - 1);
    EXPECT_EQ(back_off.WaitMs(), 1u) << "failure " << i + 1;
    clock.Advance(1);
    EXPECT_EQ(back_off.WaitMs(), 0u) << "failure " << i + 1;
    back_off.Connected();
  }
}

// Only the received record resets the count, after six failures and a reconnect, so the next
// failure counts as the first again.
TEST(ReconnectBackOff, AWholeRecordEndsTheEpisode) {
  ManualTickClock clock;
  ReconnectBackOff back_off(clock);
  for (int i = 0; i < 6; ++i) back_off.ConnectionFailed();
  back_off.Connected();
  back_off.RecordReceived();
  EXPECT_FALSE(back_off.InEpisode());
  EXPECT_EQ(back_off.ConnectionFailed(), 1u) << "a close after good data starts afresh";
  EXPECT_EQ(back_off.WaitMs(), ReconnectBackOff::kFirstDelayMs);
}

// ConnectRefused never adds to the count. With 0 or 1 earlier failures it waits 10 ms, and after 4
// it waits 10·2^3 = 80. The 5000 ms advance lets the previous wait run out, so each refusal starts
// the same delay again instead of growing it.
TEST(ReconnectBackOff, RefusedConnectsWaitTheCurrentDelayWithoutGrowing) {
  struct Case {
    const char* label;
    int failures_before;
    std::uint32_t delay;
  };
  const Case cases[] = {
      {"station simply not there", 0, 10},
      {"after one failure", 1, 10},
      {"in an episode", 4, 80},
      {"at the cap", 20, 2000},
  };
  for (const Case& c : cases) {
    ManualTickClock clock(100);
    ReconnectBackOff back_off(clock);
    for (int i = 0; i < c.failures_before; ++i) back_off.ConnectionFailed();
    for (int attempt = 0; attempt < 5; ++attempt) {
      clock.Advance(5000);
      back_off.ConnectRefused();
      EXPECT_EQ(back_off.WaitMs(), c.delay) << c.label << ", attempt " << attempt;
    }
  }
}

TEST(ReconnectBackOff, MeasuresAcrossTheTickCountWrap) {
  // Starts at 0xFFFFFFF0, and advancing 19 wraps the counter to 3. The remaining wait still comes
  // out as 1, because 3 − 0xFFFFFFF0 is 19 modulo 2^32.
  ManualTickClock clock(0xFFFFFFFFu - 15);
  ReconnectBackOff back_off(clock);
  back_off.ConnectionFailed();
  back_off.ConnectionFailed();  // 20 ms
  clock.Advance(19);            // wraps
  EXPECT_EQ(back_off.WaitMs(), 1u);
  clock.Advance(1);
  EXPECT_EQ(back_off.WaitMs(), 0u);
}

}  // namespace
}  // namespace orvan::zephrin
