#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/net/net.h"
#include "platform/sync/manual_reset_event.h"
#include "platform/sync/tick_clock.h"
#include "station/base/front_end.h"
#include "station/status/refusal_log.h"
#include "station/status/status_model.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvan {

// What one client may cost the status server.
struct StatusServerLimits {
  unsigned connections = 64;           // open at once, pages and requests together
  unsigned idle_timeout_s = 20;        // a connection that moves no byte for this long is closed
  std::size_t connection_memory = 32 * 1024;  // request line and headers must fit in it
  unsigned header_fields = 32;         // more get 431
  std::chrono::milliseconds keep_alive{10000};  // comment sent on quiet event streams
};

// The read-only web status server: the page and its scripts, /api/status,
// /metrics and the live event stream /events, on libmicrohttpd's own thread.
// Only GET and HEAD; any path but the page's own files is 404.
class StatusServer {
 public:
  StatusServer(StatusModel& model, SessionLog& log, const TickClock& clock, StatusServerLimits limits = {});
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // False with the reason when the address cannot be bound.
  bool Start(const net::Endpoint& endpoint, std::string& error);
  // Ends every event stream and stops the server; safe to call twice.
  void Stop();
  std::uint16_t port() const;

  // Called by the request handler.
  struct Request;
  int Handle(MHD_Connection* connection, const char* url, const char* method, void** context);
  RefusalLog& refusals() { return refusals_; }

 private:
  int SendEvents(MHD_Connection* connection);
  void KeepAlive();

  StatusModel& model_;
  RefusalLog refusals_;
  const StatusServerLimits limits_;
  std::string dygraph_js_;
  std::string dygraph_css_;
  MHD_Daemon* daemon_ = nullptr;
  ManualResetEvent stop_keep_alive_;
  std::thread keep_alive_thread_;
};

}  // namespace orvan
