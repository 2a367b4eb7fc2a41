/*
 * Shared fixture for the uplink tests, built around a temporary orvan.ini. WriteIni writes an
 * [ORVAN] section with numbered server pairs. MakeUplink builds a CentralProcessorUplink over that
 * file, a fake session log, a fake connections view and a manual timer host. The helpers read the
 * file back through the profile functions or feed the uplink command lines. WriteIni (or a raw
 * write) must come before MakeUplink, since the uplink takes the path held in ini_. The
 * forced-trigger callback only counts calls.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile/profile.h"
#include "station/uplink/central_processor_uplink.h"
#include "tests/station_uplink/fake_central_processor.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {

inline UplinkTimings FastTimings() {
  UplinkTimings timings;
  timings.retry_wait = 300ms;
  timings.send_bound = 1000ms;
  return timings;
}

// The uplink with fake views, a manual timer host and a temporary orvan.ini.
class UplinkTest : public ::testing::Test {
 protected:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // Numbers the pairs from 0 and sets ServerCount to their count. The fixed bind address lets
  // tests check that other keys survive a rewrite.
  void WriteIni(const Pairs& servers) {
    std::string text = "[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=" + std::to_string(servers.size()) + "\n";
    for (std::size_t n = 0; n < servers.size(); ++n) {
      text += "ServerEntry" + std::to_string(n) + "=" + servers[n].first + "\n";
      text += "ServerPassword" + std::to_string(n) + "=" + servers[n].second + "\n";
    }
    ini_ = home_.WriteFile("config/orvan/orvan.ini", text);
  }

  void MakeUplink() {
    uplink_ = std::make_unique<CentralProcessorUplink>(log_, connections_, timers_, ini_, config_lock_,
                                                       [this] { ++forced_triggers_; }, FastTimings());
    uplink_->SetDetectorNumber(258);
  }

  // "<missing>" marks an absent key, so it cannot be confused with a key whose value is empty.
  std::string Ini(const std::string& key) { return profile::GetString(ini_, "ORVAN", key, "<missing>", 128); }

  Pairs IniPairs() {
    Pairs pairs;
    // Reads only as many pairs as ServerCount says; any pairs past that count are not returned.
    const int count = profile::GetInt(ini_, "ORVAN", "ServerCount", 0);
    for (int n = 0; n < count; ++n) {
      pairs.emplace_back(Ini("ServerEntry" + std::to_string(n)), Ini("ServerPassword" + std::to_string(n)));
    }
    return pairs;
  }

  void Command(int slot, const std::string& text) {
    uplink_->CarryOutCommand(slot, SplitCentralProcessorCommand(text));
  }

  // No line of the log holds the password.
  void ExpectNeverLogged(const std::string& password) {
    for (const auto& line : log_.lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
  }

  TempHome home_;
  std::string ini_;
  std::mutex config_lock_;
  FakeSessionLog log_;
  FakeConnectionsView connections_;
  ManualTickClock clock_;
  ManualTimerHost timers_{clock_};
  int forced_triggers_ = 0;
  std::unique_ptr<CentralProcessorUplink> uplink_;
};

}  // namespace orvan::testing
