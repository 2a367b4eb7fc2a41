/*
 * Writes orvan.ini for a station whose status page listens on its own loopback address, starts the
 * station and builds the page's URL. The ini holds the bind address, a ServerCount and one
 * numbered entry and password per server, then the extra lines.
 */
#include "tests/e2e_status/status_station.h"

namespace orvan::testing {

void WriteStatusConfiguration(StationProcess& station, const std::vector<std::pair<std::string, std::string>>& servers,
                              const std::string& extra) {
  std::string ini = "[ORVAN]\nBindToIPAddress=" + station.address() + "\nServerCount=" + std::to_string(servers.size()) +
                    "\n";
  for (std::size_t n = 0; n < servers.size(); ++n) {
    ini += "ServerEntry" + std::to_string(n) + "=" + servers[n].first + "\n";
    ini += "ServerPassword" + std::to_string(n) + "=" + servers[n].second + "\n";
  }
  // A StatusAddress inside extra wins. The default on kStatusPort is added only when extra has
  // none, so the key appears once.
  if (extra.find("StatusAddress=") == std::string::npos) {
    ini += "StatusAddress=" + station.address() + ":" + std::to_string(kStatusPort) + "\n";
  }
  station.home().WriteFile("config/orvan/orvan.ini", ini + extra);
}

bool StartWithStatusPage(StationProcess& station) {
  return station.Start() && station.process().WaitForLine(ChildProcess::Stream::Out, "Status page on http://");
}

std::string StatusUrl(const StationProcess& station) {
  return "http://" + station.address() + ":" + std::to_string(kStatusPort) + "/";
}

}  // namespace orvan::testing
