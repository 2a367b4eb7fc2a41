#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {

// A headless orvanwatch on a simulated card, in a home of its own, bound to a
// loopback address of its own. The profile and orvan.ini are written before
// the start; the test may change either first.
class StationProcess {
 public:
  // card_profile: lines for the [SimulatedCard] section (TraceFile is added).
  explicit StationProcess(std::string card_profile = "StrikeIntervalMs=0\n");

  // Writes orvan.ini with this station's bind address and the given servers
  // ("host:port", "password").
  void WriteConfiguration(const std::vector<std::pair<std::string, std::string>>& servers = {});
  // Starts orvanwatch; with wait_until_listening, returns once the Session
  // Log says it listens for display clients (false if it never does).
  bool Start(bool wait_until_listening = true, const std::vector<std::string>& extra_env = {});
  // SIGTERM and the exit status.
  std::optional<int> Stop();

  ChildProcess& process() { return *process_; }
  TempHome& home() { return home_; }
  const std::string& address() const { return address_; }
  std::string profile_path() const { return home_.root() + "/card.ini"; }
  std::string trace_path() const { return home_.root() + "/trace.txt"; }
  std::string ini_path() const { return home_.orvan_config() + "/orvan.ini"; }
  // Squelch port writes seen in the card's trace, as "0x.." texts.
  std::vector<std::string> SquelchWrites() const;

 private:
  TempHome home_;
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace orvan::testing
