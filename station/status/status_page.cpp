/*
 * Turns the StatusAddress setting into a running status server. Each failure is reported as one
 * Session Log line and returns nullptr.
 */
#include "station/status/status_page.h"

#include <arpa/inet.h>

#include "station/base/configuration.h"

namespace orvan {

std::optional<net::Endpoint> ParseStatusAddress(const std::string& text) {
  // The last colon splits host from port, so "localhost:8080" gives host "localhost" and port
  // 8080. An empty host or port, or more than five port digits, fails before any digit is read,
  // which also keeps the sum from overflowing.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon - 1 > 5) {
    return std::nullopt;
  }
  unsigned port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(text[i] - '0');
  }
  // Five digits can still reach 99999, so 70000 is refused here, and so is 0.
  if (port == 0 || port > 65535) return std::nullopt;
  return net::ResolveEndpoint(text.substr(0, colon), static_cast<std::uint16_t>(port));
}

bool IsLoopback(const net::Endpoint& endpoint) { return (ntohl(endpoint.address) >> 24) == 127; }

std::unique_ptr<StatusServer> StartStatusPage(const std::string& config_path, StatusModel& model, SessionLog& log,
                                              const TickClock& clock) {
  const std::string address = ReadStatusAddress(config_path);
  if (address.empty()) {
    log.AppendLine("Status page off (StatusAddress is empty)");
    return nullptr;
  }
  const auto endpoint = ParseStatusAddress(address);
  if (!endpoint) {
    log.AppendLine("Status page not started: StatusAddress \"" + address + "\" is not host:port");
    return nullptr;
  }
  auto server = std::make_unique<StatusServer>(model, log, clock);
  std::string error;
  if (!server->Start(*endpoint, error)) {
    log.AppendLine("Status page not started on " + endpoint->ToString() + ": " + error);
    return nullptr;
  }
  log.AppendLine("Status page on http://" + endpoint->ToString() + "/");
  // A bind to any other address gets a second line, so the log shows that other hosts can reach
  // the page.
  if (!IsLoopback(*endpoint)) {
    log.AppendLine("Status page open to other computers, as StatusAddress " + address + " in orvan.ini asks");
  }
  return server;
}

}  // namespace orvan
