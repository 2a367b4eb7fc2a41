#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/strike_record.h"
#include "station/display/display_client_connection.h"
#include "station/display/display_client_list.h"
#include "station/display/display_client_listener.h"
#include "station/display/display_commands.h"

namespace orvan {

class SessionLog;
class UiDispatcher;

// The display port: the listener, one thread per connected display client,
// and the client list through which the capture handler reaches them all.
// Owns every thread it starts and joins them all before it is gone.
class DisplayClientService {
 public:
  DisplayClientService(SessionLog& log, UiDispatcher& dispatcher, DisplayCommands commands,
                       std::uint16_t port = 9736, DisplayServiceOptions options = {});
  ~DisplayClientService();
  DisplayClientService(const DisplayClientService&) = delete;
  DisplayClientService& operator=(const DisplayClientService&) = delete;

  // Binds and listens (backlog 10) on the bind address on the listener's own
  // thread; a bind address that cannot be resolved or bound leaves the
  // station without display clients, silently.
  void StartListener(const std::string& bind_address);
  // Stops accepting; a waiting accept ends at once and no client joins after.
  void StopListener();
  // Signals every client and waits up to the stop bound (3000 ms) for each.
  void StopAllClients();
  // A copy of the record to every connected client (UI thread).
  void QueueRecord(const StrikeRecord& record);

  std::size_t ClientCount() const { return list_.size(); }
  // The port the listener bound, once it listens (see
  // DisplayClientListener::WaitUntilListening).
  std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout) const {
    return listener_.WaitUntilListening(timeout);
  }

 private:
  void Adopt(net::StreamSocket socket);
  // Joins the threads of clients that have ended.
  void ReapFinished();

  const std::uint16_t port_;
  DisplayClientList list_;
  DisplayClientContext context_;
  // Every client whose thread was started and not yet joined; a client leaves
  // the list when it ends, but stays here until joined.
  std::mutex started_mutex_;
  std::vector<std::shared_ptr<DisplayClientConnection>> started_;
  // Last: its thread is stopped and joined first on destruction.
  DisplayClientListener listener_;
};

}  // namespace orvan
