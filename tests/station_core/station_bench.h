#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/profile/profile.h"
#include "sim/simulated_card.h"
#include "station/core/station.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {

// A station on a simulated card with the fake front end and the manual clock:
// minutes of timers run in microseconds.
class StationBench {
 public:
  explicit StationBench(sim::SimulatedCardSettings card = NoSpontaneousStrikes(), bool write_ini = true)
      : card_settings_(card) {
    home_.ApplyToThisProcess();
    card_settings_.trace_file = home_.root() + "/trace.txt";
    if (write_ini) home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=0\n");
    StationOptions options;
    options.open_card = [this]() -> std::unique_ptr<pci::Bridge> {
      if (!card_settings_.present) return nullptr;
      auto card = std::make_unique<sim::SimulatedCard>(card_settings_, clock_);
      card_ = card.get();
      return card;
    };
    options.hive_path = home_.orvan_config() + "/registry.reg";
    options.installation = {"central.example.invalid:9734", "elevenchars", true};
    options.display_port = 0;  // any free port: the display service is not under test here
    station_ = std::make_unique<Station>(fake_.front_end, clock_, std::move(options));
    fake_.timers.set_handler([this](int id) { station_->OnTimer(id); });
  }

  static sim::SimulatedCardSettings NoSpontaneousStrikes() {
    sim::SimulatedCardSettings settings;
    settings.strike_interval_ms = 0;
    settings.detector_number = 4321;
    return settings;
  }

  Station& station() { return *station_; }
  FakeFrontEnd& fake() { return fake_; }
  TempHome& home() { return home_; }
  sim::SimulatedCard* card() { return card_; }
  // The tick clock the card and the station read; moving it alone runs no timer.
  ManualTickClock& clock() { return clock_; }
  void Advance(std::uint32_t ms) { fake_.timers.Advance(ms); }
  bool IniExists() const { return std::filesystem::exists(home_.orvan_config() + "/orvan.ini"); }

 private:
  TempHome home_;
  sim::SimulatedCardSettings card_settings_;
  ManualTickClock clock_{1000};
  FakeFrontEnd fake_{clock_};
  sim::SimulatedCard* card_ = nullptr;
  std::unique_ptr<Station> station_;
};

}  // namespace orvan::testing
