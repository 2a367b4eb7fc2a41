// A display client's squelch re-arms the card; a capture that waits is
// handled first, so no squelch command ever costs a capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/station_card/handler_bench.h"

namespace orvan {
namespace {

using testing::HandlerBench;

TEST(ClientSquelch, AWaitingCaptureIsHandledBeforeTheLevelIsApplied) {
  const struct {
    const char* label;
    bool strike;        // the card's own capture waits
    bool forced;        // a forced capture ("FT") waits
    std::vector<std::uint32_t> to_displays;
    std::vector<std::uint32_t> to_central;
    std::vector<std::string> squelch_writes;
  } cases[] = {
      {"the card's own capture waits: it goes everywhere", true, false, {1}, {1}, {"0x0", "0x0", "0x7"}},
      {"a forced capture waits: routed by its request", false, true, {}, {1}, {"0x0", "0x0", "0x7"}},
      {"nothing waits: only the level", false, false, {}, {}, {"0x0", "0x7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HandlerBench b;
    if (c.strike) b.Strike();
    if (c.forced) b.card.ForceTrigger(false, true);
    b.handler.SetClientSquelch(7);
    EXPECT_EQ(b.routes.to_displays, c.to_displays);
    EXPECT_EQ(b.routes.to_central, c.to_central);
    EXPECT_EQ(b.bench.SquelchWrites(), c.squelch_writes);
    EXPECT_EQ(b.bench.simulated->latched_squelch(), 7) << "the client's level is on the card";
    EXPECT_FALSE(b.card.IsCaptureReady()) << "and the card is armed";
  }
}

TEST(ClientSquelch, TheLevelLastsUntilTheNextCapture) {
  HandlerBench b;
  b.handler.SetClientSquelch(-1);
  EXPECT_EQ(b.bench.simulated->latched_squelch(), 0xFFFF);
  b.Strike();
  b.Poll();
  EXPECT_EQ(b.bench.simulated->latched_squelch(), 0) << "the registry level is back";
  EXPECT_EQ(b.routes.to_displays, std::vector<std::uint32_t>{1});
}

// A client setting the squelch every 20 ms while lightning strikes every 30 ms
// or so: every capture the card takes is handled, none is thrown away.
TEST(ClientSquelch, ASquelchFloodCostsNoCapture) {
  sim::SimulatedCardSettings settings;
  settings.strike_interval_ms = 30;
  HandlerBench b(settings);
  for (std::uint32_t t = 0; t <= 4000; t += 10) {
    b.bench.clock.Set(t);
    if (t % 20 == 0) b.handler.SetClientSquelch(7);
    if (t % 50 == 0) b.Poll();
  }
  b.Poll();
  const std::uint32_t taken = b.bench.simulated->captures_taken();
  EXPECT_GT(taken, 60u);
  ASSERT_EQ(b.routes.to_central.size(), taken);
  for (std::uint32_t serial = 1; serial <= taken; ++serial) {
    EXPECT_EQ(b.routes.to_central[serial - 1], serial);
  }
  EXPECT_EQ(b.routes.to_displays, b.routes.to_central);
}

}  // namespace
}  // namespace orvan
