#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/capture_stamp.h"
#include "station/base/activity_meter.h"
#include "station/card/capture_handler.h"
#include "station/card/detector_card.h"
#include "tests/station_card/card_test_support.h"
#include "tests/support/fake_front_end.h"

namespace orvan::testing {

// Where each capture went, by its serial number.
struct RecordingRoutes final : CaptureRoutes {
  void OnFirstCapture(std::int16_t number) override { first_captures.push_back(number); }
  void QueueForDisplayClients(const StrikeRecord& r) override { to_displays.push_back(sim::CaptureSerial(r)); }
  void QueueForCentralProcessors(const StrikeRecord& r) override { to_central.push_back(sim::CaptureSerial(r)); }
  std::vector<std::int16_t> first_captures;
  std::vector<std::uint32_t> to_displays;
  std::vector<std::uint32_t> to_central;
};

// A capture handler on a simulated card, started as the station starts it.
struct HandlerBench {
  explicit HandlerBench(sim::SimulatedCardSettings settings = {})
      : bench(settings), card(bench.Opener(), bench.hive()), meter(bench.clock), handler(card, pages, routes, meter) {
    meter.Init(1);
    card.Open();
    card.Rearm(20);
    card.Start();
  }

  // Moves the clock to the card's next spontaneous strike.
  void Strike() {
    ASSERT_TRUE(bench.simulated->next_strike_ms().has_value());
    bench.clock.Set(*bench.simulated->next_strike_ms());
  }

  void Poll() {
    if (card.IsCaptureReady()) handler.HandleCapture();
  }

  SimulatedCardBench bench;
  DetectorCard card;
  FakePages pages;
  RecordingRoutes routes;
  ActivityMeter meter;
  CaptureHandler handler;
};

}  // namespace orvan::testing
