/*
 * Builds and drives one orvanwatch test instance. The constructor picks a free loopback address,
 * writes the card profile with a trace path, and writes an orvan.ini with no servers. Tests may
 * rewrite either file before Start launches the program in its own TempHome environment. Stop ends
 * it with SIGTERM, and SquelchWrites reads back what the simulated card traced.
 */
#include "tests/support/station_process.h"

#include <csignal>
#include <sstream>

#include "tests/support/loopback.h"

namespace orvan::testing {

StationProcess::StationProcess(std::string card_profile) : address_(UniqueLoopbackAddress()) {
  // TraceFile points at trace.txt in the home root, the same path SquelchWrites later reads.
  home_.WriteFile("card.ini", "[SimulatedCard]\n" + card_profile + "\nTraceFile=" + trace_path() + "\n");
  WriteConfiguration();
}

void StationProcess::WriteConfiguration(const std::vector<std::pair<std::string, std::string>>& servers) {
  std::string ini = "[ORVAN]\nBindToIPAddress=" + address_ + "\nServerCount=" + std::to_string(servers.size()) + "\n";
  for (std::size_t n = 0; n < servers.size(); ++n) {
    ini += "ServerEntry" + std::to_string(n) + "=" + servers[n].first + "\n";
    ini += "ServerPassword" + std::to_string(n) + "=" + servers[n].second + "\n";
  }
  home_.WriteFile("config/orvan/orvan.ini", ini);
}

bool StationProcess::Start(bool wait_until_listening, const std::vector<std::string>& extra_env) {
  process_ = std::make_unique<ChildProcess>(
      // Verbose: tests follow the server status changes.
      std::vector<std::string>{BuiltProgram("station/console/orvanwatch"), "--headless", "--verbose",
                               "--simulated-card=" + profile_path()},
      home_.Environment(extra_env));
  if (!wait_until_listening) return process_->started();
  return process_->WaitForLine(ChildProcess::Stream::Out, "Listening for display clients on", 10s);
}

std::optional<int> StationProcess::Stop() {
  process_->Signal(SIGTERM);
  return process_->Wait(15s);
}

std::vector<std::string> StationProcess::SquelchWrites() const {
  std::vector<std::string> writes;
  std::istringstream in(ReadWholeFile(trace_path()));
  for (std::string line; std::getline(in, line);) {
    // The prefix is 10 characters long, so substr(10) keeps the rest of the line; for example,
    // "W16 2 0x0 0x7F" yields "0x7F".
    if (line.rfind("W16 2 0x0 ", 0) == 0) writes.push_back(line.substr(10));
  }
  return writes;
}

}  // namespace orvan::testing
