// A display client that asks for forced triggers again and again gets one per
// interval, and the Session Log says once per episode that the rest were
// ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sync/tick_clock.h"
#include "station/base/front_end.h"
#include "station/display/display_command.h"
#include "station/display/forced_trigger_limiter.h"

namespace orvan {
namespace {

using Decision = ForcedTriggerLimiter::Decision;

// One forced-trigger request from a client, with its time given relative to the run's start and
// the decision the limiter must return.
struct Step {
  const char* label;
  std::uint64_t client;
  std::uint32_t at_ms;  // after the start
  Decision expected;
};

// Moves the manual clock to start_ms plus the step's offset before each Decide. That lets the same
// table be replayed from any start, including one where the unsigned 32-bit sum wraps past zero.
void RunSteps(std::uint32_t start_ms, std::uint32_t interval_ms, const std::vector<Step>& steps) {
  ManualTickClock clock(start_ms);
  ForcedTriggerLimiter limiter(clock, interval_ms);
  for (const Step& step : steps) {
    clock.Set(start_ms + step.at_ms);
    EXPECT_EQ(limiter.Decide(step.client), step.expected) << step.label;
  }
}

// A request is taken once a whole interval has passed since that client's last taken request. The
// first request refused in an episode gives IgnoreAndSay, and later refusals give Ignore. For
// example, after requests at 1000 and 1020 the episode goes on, so 1020 is a quiet Ignore. The
// next request at 2020 comes a whole interval after 1020, so it opens a new episode and 2040 is
// said again.
const std::vector<Step> kFloodAndPause = {
    {"a client's first request", 1, 0, Decision::Take},
    {"the next within the interval is the first ignored", 1, 20, Decision::IgnoreAndSay},
    {"further ones are ignored quietly", 1, 40, Decision::Ignore},
    {"another client is not held up", 2, 40, Decision::Take},
    {"and has an episode of its own", 2, 60, Decision::IgnoreAndSay},
    {"one millisecond short of the interval", 1, 999, Decision::Ignore},
    {"a whole interval after the last one taken", 1, 1000, Decision::Take},
    {"the flood goes on: the same episode, said already", 1, 1020, Decision::Ignore},
    {"a pause of a whole interval ends the episode", 1, 2020, Decision::Take},
    {"a new episode is said again", 1, 2040, Decision::IgnoreAndSay},
    {"the other client, long quiet, is taken", 2, 2040, Decision::Take},
};

TEST(ForcedTriggerLimiter, TakesOnePerIntervalPerClient) { RunSteps(1000, 1000, kFloodAndPause); }

// Starts 512 ms before the tick count wraps, so the wrap falls between the steps at 40 and 999;
// the decisions must not change.
TEST(ForcedTriggerLimiter, CountsAcrossTheWrapOfTheTickCount) { RunSteps(0xFFFFFE00u, 1000, kFloodAndPause); }

// With a zero interval nothing is ever refused, even a second request in the same millisecond.
TEST(ForcedTriggerLimiter, AnIntervalOfZeroTakesEveryRequest) {
  RunSteps(0, 0, {{"first", 1, 0, Decision::Take}, {"same millisecond", 1, 0, Decision::Take},
                  {"next", 1, 1, Decision::Take}});
}

// Keeps the Session Log lines in the order they were written.
class RecordingLog final : public SessionLog {
 public:
  void AppendLine(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Checks the limiter inside CarryOutDisplayCommand: refused FT requests neither force nor log the
// usual line, SQ is never limited, and the limiter tells clients apart by tag rather than by
// address.
TEST(CarryOutDisplayCommand, AFloodOfForcedTriggersIsCutToOnePerIntervalAndSaidOnce) {
  ManualTickClock clock(5000);
  RecordingLog log;
  int forced = 0;
  std::vector<int> squelch_levels;
  // The limiter reads this ManualTickClock, so Advance on the clock is what moves the limiter's
  // time.
  const DisplayCommands commands{[&](int level) { squelch_levels.push_back(level); }, [&] { ++forced; },
                                 std::make_shared<ForcedTriggerLimiter>(clock, 1000)};
  const DisplayClientTag flooding = NewDisplayClientTag("127.0.0.1");
  const DisplayClientTag quiet = NewDisplayClientTag("127.0.0.1");
  // Both tags come from the same address, so only differing serials keep the two clients' limits
  // apart.
  ASSERT_NE(flooding.serial, quiet.serial) << "two clients from one address are two clients";

  // 101 requests over 2 s, 20 ms apart; the quiet client asks once meanwhile
  // and sets the squelch now and then, which is never limited.
  for (int n = 0; n <= 100; ++n) {
    CarryOutDisplayCommand({"FT", "", ""}, flooding, log, commands);
    if (n == 25) CarryOutDisplayCommand({"ft", "", ""}, quiet, log, commands);
    if (n % 10 == 0) CarryOutDisplayCommand({"SQ", "7", "SQ 7"}, flooding, log, commands);
    clock.Advance(20);
  }
  // Flood requests fall at 0, 20, ... 2000 ms, and those taken are at 0, 1000 and 2000. The quiet
  // client's request at n == 25, 500 ms in, is its first and is taken. SQ runs at n = 0, 10, ...
  // 100, which is 11 times.
  EXPECT_EQ(forced, 4) << "the flood at 0, 1000 and 2000 ms, and the quiet client";
  EXPECT_EQ(squelch_levels.size(), 11u);
  // Only one "ignored" line appears, because the 20 ms gaps never let the flood's episode end.
  // That line names the interval and the client's address.
  const std::vector<std::string> expected = {
      "Display client forced trigger.",
      "Display client forced triggers ignored: at most one every 1000 ms. (127.0.0.1)",
      "Display client forced trigger.",
      "Display client forced trigger.",
      "Display client forced trigger.",
  };
  EXPECT_EQ(log.lines, expected);
}

}  // namespace
}  // namespace orvan
