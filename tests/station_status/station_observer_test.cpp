// The main cycle's observer seam: every capture with the routing the card's
// forward flags gave it, and every poll tick.
#include <gtest/gtest.h>

#include "sim/simulated_card.h"
#include "station/core/station.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

struct Seen {
  CaptureRouting routing;
  std::uint8_t trigger_kind;  // the simulated card's stamp: 0 spontaneous, 1 forced
};

class RecordingObserver final : public StationObserver {
 public:
  void OnCaptureRouted(const StrikeRecord& record, CaptureRouting routing) override {
    captures.push_back({routing, record.bytes[1033]});
  }
  void OnPollTick() override { ++ticks; }
  std::vector<Seen> captures;
  int ticks = 0;
};

// A station on the simulated card with the fake front end and the manual clock.
class ObservedStation {
 public:
  explicit ObservedStation(std::uint32_t strike_interval_ms) {
    home_.ApplyToThisProcess();
    home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=0\nStatusAddress=\n");
    settings_.strike_interval_ms = strike_interval_ms;
    StationOptions options;
    options.open_card = [this]() -> std::unique_ptr<pci::Bridge> {
      return std::make_unique<sim::SimulatedCard>(settings_, clock_);
    };
    options.hive_path = home_.orvan_config() + "/registry.reg";
    options.installation = {"central.example.invalid:9734", "elevenchars", true};
    options.display_port = 0;
    options.observer = &observer;
    station = std::make_unique<Station>(fake_.front_end, clock_, std::move(options));
    fake_.timers.set_handler([this](int id) { station->OnTimer(id); });
  }
  void Advance(std::uint32_t ms) { fake_.timers.Advance(ms); }

 private:
  testing::TempHome home_;
  sim::SimulatedCardSettings settings_;
  ManualTickClock clock_{1000};
  testing::FakeFrontEnd fake_{clock_};

 public:
  // Last: the station goes first, while its front end still stands.
  RecordingObserver observer;
  std::unique_ptr<Station> station;
};

TEST(StationObserver, SeesEachForcedCaptureWithItsRoutingAndEveryTick) {
  ObservedStation bench(/*strike_interval_ms=*/0);
  ASSERT_EQ(bench.station->Start(), Station::StartResult::Running);
  bench.Advance(50);
  ASSERT_EQ(bench.observer.captures.size(), 1u);
  EXPECT_EQ(bench.observer.captures[0].routing, (CaptureRouting{false, true})) << "the start-up capture";

  bench.station->OnTimer(timer_id::kGpsRefresh);
  bench.Advance(50);
  bench.station->OnTimer(timer_id::kPeriodicTrigger);
  bench.Advance(50);
  ASSERT_EQ(bench.observer.captures.size(), 3u);
  EXPECT_EQ(bench.observer.captures[1].routing, (CaptureRouting{false, false})) << "the GPS refresh goes nowhere";
  EXPECT_EQ(bench.observer.captures[2].routing, (CaptureRouting{false, true})) << "the periodic trigger";
  EXPECT_EQ(bench.observer.ticks, 3);
  bench.Advance(1000);
  EXPECT_EQ(bench.observer.ticks, 23);
  EXPECT_EQ(bench.observer.captures.size(), 3u);
}

TEST(StationObserver, TheCardsOwnStrikesGoEverywhere) {
  ObservedStation bench(/*strike_interval_ms=*/300);
  ASSERT_EQ(bench.station->Start(), Station::StartResult::Running);
  bench.Advance(10000);
  ASSERT_GT(bench.observer.captures.size(), 5u);
  for (const Seen& seen : bench.observer.captures) {
    // The routing agrees with how the card says it took the capture.
    EXPECT_EQ(seen.routing.to_display_clients, seen.trigger_kind == 0);
    EXPECT_TRUE(seen.routing.to_central_processors);
  }
}

}  // namespace
}  // namespace orvan
