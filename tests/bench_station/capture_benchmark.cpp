// One HandleCapture on the simulated card (1024 reads, the registry re-arm,
// routing to a display client and a central processor) and one DecodeGps.
// Both must stay far below the 50 ms poll tick.
#include <benchmark/benchmark.h>

#include "sim/simulated_card.h"
#include "station/card/capture_handler.h"
#include "station/card/gps_decoder.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

// Both queue methods push the record into copies, so each handled capture is copied twice, once
// per route; the first-capture callback does nothing.
struct CountingRoutes final : CaptureRoutes {
  void OnFirstCapture(std::int16_t) override {}
  void QueueForDisplayClients(const StrikeRecord& r) override { copies.push_back(r); }
  void QueueForCentralProcessors(const StrikeRecord& r) override { copies.push_back(r); }
  std::vector<StrikeRecord> copies;
};

void BM_HandleCapture(benchmark::State& state) {
  testing::TempHome home;
  ManualTickClock clock;
  sim::SimulatedCardSettings settings;
  settings.strike_interval_ms = 0;
  DetectorCard card([&] { return std::make_unique<sim::SimulatedCard>(settings, clock); },
                    home.orvan_config() + "/registry.reg");
  // The card is opened, re-armed and started once, before the timed loop, so none of that setup is
  // counted in any iteration.
  card.Open();
  card.Rearm(20);
  card.Start();
  testing::FakePages pages;
  CountingRoutes routes;
  ActivityMeter meter(clock);
  meter.Init(1);
  CaptureHandler handler(card, pages, routes, meter);
  for (auto _ : state) {
    // Forcing the trigger and clearing copies run with timing paused, so each iteration times only
    // the ready check and HandleCapture, and copies never grows past two records.
    state.PauseTiming();
    card.ForceTrigger(true, true);
    routes.copies.clear();
    state.ResumeTiming();
    // If no capture is ready, the iteration times only the check.
    if (card.IsCaptureReady()) handler.HandleCapture();
  }
}
BENCHMARK(BM_HandleCapture)->Unit(benchmark::kMicrosecond);

void BM_DecodeGps(benchmark::State& state) {
  ManualTickClock clock;
  sim::SimulatedCardSettings settings;
  sim::SimulatedCard card(settings, clock);
  StrikeRecord record;
  pci::WriteLocal16(card, 2, 0);  // force a capture
  // The record is filled once, outside the timed loop, by reading local offset 0 for the first
  // port's words and offset 2 for the second's, so DecodeGps works on data the simulated card
  // produced.
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) record.SetFirstPortWord(i, pci::ReadLocal16(card, 0));
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) record.SetSecondPortWord(i, pci::ReadLocal16(card, 2));
  // DoNotOptimize keeps the decoded result alive so the call is not removed as unused.
  for (auto _ : state) benchmark::DoNotOptimize(DecodeGps(record));
}
BENCHMARK(BM_DecodeGps)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace orvan

BENCHMARK_MAIN();
