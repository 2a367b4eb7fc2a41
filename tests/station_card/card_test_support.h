#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sync/tick_clock.h"
#include "sim/simulated_card.h"
#include "station/card/detector_card.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {

// A DetectorCard on a simulated card that traces its registers into the
// temporary home, with the card settings in the home's registry file.
struct SimulatedCardBench {
  explicit SimulatedCardBench(sim::SimulatedCardSettings settings = {}) : settings_(std::move(settings)) {
    settings_.trace_file = home.root() + "/trace.txt";
  }

  DetectorCard::Opener Opener() {
    return [this]() -> std::unique_ptr<pci::Bridge> {
      auto card = std::make_unique<sim::SimulatedCard>(settings_, clock);
      simulated = card.get();
      return card;
    };
  }

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(settings_.trace_file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The values written to the squelch port, in order, as "0x.." texts.
  std::vector<std::string> SquelchWrites() const {
    std::vector<std::string> writes;
    for (const auto& line : TraceLines()) {
      if (line.rfind("W16 2 0x0 ", 0) == 0) writes.push_back(line.substr(10));
    }
    return writes;
  }

  std::string hive() const { return home.orvan_config() + "/registry.reg"; }

  TempHome home;
  ManualTickClock clock;
  sim::SimulatedCard* simulated = nullptr;

 private:
  sim::SimulatedCardSettings settings_;
};

}  // namespace orvan::testing
