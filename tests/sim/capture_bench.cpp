// What one capture costs the station on the simulated card: the poll, the
// 1024 data port reads with their base register writes, and the re-arm.
#include <benchmark/benchmark.h>

#include "platform/pci/card_access.h"
#include "platform/sync/tick_clock.h"
#include "sim/simulated_card.h"

namespace {

using orvan::ManualTickClock;
using orvan::StrikeRecord;
using orvan::sim::SimulatedCard;
using orvan::sim::SimulatedCardSettings;

// Poll, read and re-arm a capture that is already waiting: register traffic only.
void BM_ReadAndRearm(benchmark::State& state) {
  ManualTickClock clock;
  SimulatedCard card(SimulatedCardSettings{}, clock);
  orvan::pci::WriteForceTrigger(card);
  StrikeRecord record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvan::pci::IsCaptureWaiting(card));
    orvan::pci::ReadCaptureWords(card, record);
    orvan::pci::RunRearmSequence(card, 0);
    orvan::pci::WriteForceTrigger(card);
    benchmark::DoNotOptimize(record);
  }
  state.counters["accesses"] = 2 + 2 * 1024 + 6 + 2;
}
BENCHMARK(BM_ReadAndRearm)->Unit(benchmark::kMicrosecond);

// The same with a fresh capture composed each time (waveforms and GPS message).
void BM_WholeCaptureCycle(benchmark::State& state) {
  ManualTickClock clock;
  SimulatedCard card(SimulatedCardSettings{}, clock);
  StrikeRecord record;
  for (auto _ : state) {
    orvan::pci::WriteForceTrigger(card);
    benchmark::DoNotOptimize(orvan::pci::IsCaptureWaiting(card));
    orvan::pci::ReadCaptureWords(card, record);
    orvan::pci::RunRearmSequence(card, 0);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_WholeCaptureCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
