// Display client commands through a running station: real display clients on
// the station's listener, the simulated card, the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/capture_stamp.h"
#include "tests/station_core/station_bench.h"
#include "tests/station_display/display_test_support.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;
using display_test::TestClient;
using testing::StationBench;

// The exact line the station logs for each forced trigger it carries out; the tests count it to
// learn how many requests were taken.
constexpr char kForcedLine[] = "Display client forced trigger.";

class StationCommandsTest : public ::testing::Test {
 protected:
  // By default the card never strikes on its own, so every capture counted comes from start-up or
  // a forced trigger; StationSquelchTest passes settings with strikes instead.
  explicit StationCommandsTest(sim::SimulatedCardSettings card = StationBench::NoSpontaneousStrikes())
      : bench_(card) {}

  // Starts the station with this orvan.ini and handles the start-up capture.
  void Start(const std::string& ini_extra = "") {
    // Binding to loopback with ServerCount=0 keeps the station on this machine with no server
    // entries; ini_extra is appended inside the [ORVAN] section.
    bench_.home().WriteFile("config/orvan/orvan.ini",
                            "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=0\n" + ini_extra);
    ASSERT_EQ(bench_.station().Start(), Station::StartResult::Running);
    // One 50 ms poll takes the start-up capture, so every test built on Start begins with one
    // capture already taken.
    bench_.Advance(50);
    // The listener binds on its own, so the port is known only once it listens; here the test
    // waits up to 10 s for it.
    const auto port = bench_.station().WaitUntilDisplayListening(10s);
    ASSERT_TRUE(port.has_value());
    port_ = *port;
  }

  // Connects a display client and waits until the station has it in its list.
  void Connect(TestClient& client) {
    // The count is read before connecting, so waiting for exactly one more line works even when an
    // earlier client from the same address has already been logged.
    const std::size_t connected = bench_.fake().log.Count("Display client connection. (127.0.0.1)");
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    ASSERT_TRUE(display_test::WaitUntil(
        [&] { return bench_.fake().log.Count("Display client connection. (127.0.0.1)") == connected + 1; }));
  }

  // Sends one command and carries it out on this (the UI) thread.
  void Send(TestClient& client, const std::string& text) {
    ASSERT_TRUE(client.Send(text));
    // Commands are posted to the fake dispatcher, not run on the network thread; RunPending must
    // run exactly one item, so each text sent must hold a single command.
    ASSERT_TRUE(display_test::WaitUntil([&] { return bench_.fake().dispatcher.pending() > 0; }));
    ASSERT_EQ(bench_.fake().dispatcher.RunPending(), 1u);
  }

  std::size_t Logged(const std::string& line) { return bench_.fake().log.Count(line); }

  StationBench bench_;
  std::uint16_t port_ = 0;
};

// Five FT requests 50 ms apart all fall inside the 1000 ms interval: the first is taken, and the
// ignored line appears once although four requests are ignored.
TEST_F(StationCommandsTest, AForcedTriggerFloodFromOneClientLeavesTheOthersTheirs) {
  Start();
  TestClient flooding, other;
  Connect(flooding);
  Connect(other);
  const std::string ignored = "Display client forced triggers ignored: at most one every 1000 ms. (127.0.0.1)";

  for (int n = 0; n < 5; ++n) {
    Send(flooding, "FT\n");
    bench_.Advance(50);
  }
  EXPECT_EQ(Logged(kForcedLine), 1u);
  EXPECT_EQ(Logged(ignored), 1u);
  // The other client's lower-case request is taken at once, so the limit is kept for each client
  // apart.
  Send(other, "ft\n");
  EXPECT_EQ(Logged(kForcedLine), 2u) << "another client is not held up";
  bench_.Advance(50);
  // The start-up capture and one forced capture per trigger taken.
  EXPECT_EQ(bench_.card()->captures_taken(), 3u);

  // The four sends advanced 200 ms, plus 50 ms and now 1000 ms, so 1250 ms have passed since the
  // first taken request.
  bench_.Advance(1000);
  Send(flooding, "FT\n");
  EXPECT_EQ(Logged(kForcedLine), 3u) << "a whole interval later the flooding client is heard again";
  EXPECT_EQ(Logged(ignored), 1u);
}

TEST_F(StationCommandsTest, TheIntervalIsASettingOfOrvanIni) {
  const struct {
    const char* label;
    std::string setting;
    std::uint32_t interval;  // 0: every request is taken
  } cases[] = {
      {"missing", "", 1000},
      {"longer", "DisplayForcedTriggerIntervalMs=5000\n", 5000},
      {"zero turns the limit off", "DisplayForcedTriggerIntervalMs=0\n", 0},
      {"negative", "DisplayForcedTriggerIntervalMs=-5\n", 1000},
      {"not a number", "DisplayForcedTriggerIntervalMs=1s\n", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case builds its own bench so its orvan.ini is read fresh at Start.
    StationBench bench;
    bench.home().WriteFile("config/orvan/orvan.ini",
                           "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=0\n" + c.setting);
    ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
    const auto port = bench.station().WaitUntilDisplayListening(10s);
    ASSERT_TRUE(port.has_value());
    TestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", *port));
    // Unlike Send, this does not check that exactly one posted item ran.
    const auto send = [&] {
      ASSERT_TRUE(client.Send("FT\n"));
      ASSERT_TRUE(display_test::WaitUntil([&] { return bench.fake().dispatcher.pending() > 0; }));
      bench.fake().dispatcher.RunPending();
    };
    const auto taken = [&] { return bench.fake().log.Count(kForcedLine); };
    send();
    // For 5000 the second request comes at 4999 ms and is ignored, and one more ms makes the third
    // taken; with 0 the step is 1 ms and all three are taken. A negative value and a non-number
    // both behave as the 1000 ms default.
    bench.Advance(c.interval == 0 ? 1 : c.interval - 1);
    send();
    EXPECT_EQ(taken(), c.interval == 0 ? 2u : 1u) << "just short of the interval";
    bench.Advance(1);
    send();
    EXPECT_EQ(taken(), c.interval == 0 ? 3u : 2u) << "a whole interval after the first";
  }
}

class StationSquelchTest : public StationCommandsTest {
 protected:
  static sim::SimulatedCardSettings Lightning() {
    sim::SimulatedCardSettings settings = StationBench::NoSpontaneousStrikes();
    // The card strikes every 5000 ms on its own, giving one strike for each round.
    settings.strike_interval_ms = 5000;
    return settings;
  }
  StationSquelchTest() : StationCommandsTest(Lightning()) {}
};

TEST_F(StationSquelchTest, ASquelchCommandNeverCostsACapture) {
  Start();
  TestClient display, squelching;
  Connect(display);
  Connect(squelching);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The card's own capture is taken and waits for the next poll; the
    // squelch command comes first.
    const std::uint32_t strike = bench_.card()->next_strike_ms().value();
    bench_.clock().Set(strike);
    Send(squelching, "SQ 7\n");
    EXPECT_EQ(bench_.card()->latched_squelch(), 7) << "the client's level is on the card";
    StrikeRecord record;
    ASSERT_TRUE(display.ReceiveRecord(record, 5s)) << "the waiting capture reached the display client";
    // The serial equals the captures taken so far, so the command added no capture of its own.
    EXPECT_EQ(sim::CaptureSerial(record), bench_.card()->captures_taken());
    ASSERT_TRUE(squelching.ReceiveRecord(record, 5s));
    bench_.Advance(50);
    EXPECT_EQ(bench_.card()->latched_squelch(), 7) << "the level lasts until the next capture";
  }
  // The squelch commands took no capture and lost no trigger.
  EXPECT_EQ(bench_.card()->captures_taken(), 4u) << "the start-up capture and three strikes";
  EXPECT_EQ(bench_.card()->triggers_lost(), 0u);
}

}  // namespace
}  // namespace orvan
