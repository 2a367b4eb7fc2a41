#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/net/net.h"
#include "platform/sync/tick_clock.h"
#include "station/base/front_end.h"
#include "station/status/status_model.h"
#include "station/status/status_server.h"

namespace orvan {

// "host:port" into an endpoint; nothing when it is not that form, the port is
// out of range or the host does not resolve.
std::optional<net::Endpoint> ParseStatusAddress(const std::string& text);
bool IsLoopback(const net::Endpoint& endpoint);

// The status page as configured by StatusAddress in orvan.ini: started and
// announced in the Session Log, or nothing when turned off or it cannot start
// (which the Session Log says too).
std::unique_ptr<StatusServer> StartStatusPage(const std::string& config_path, StatusModel& model, SessionLog& log,
                                              const TickClock& clock);

}  // namespace orvan
