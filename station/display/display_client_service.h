#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/strike_record.h"
#include "platform/net/event_loop.h"
#include "platform/net/resolver.h"
#include "platform/sync/manual_reset_event.h"
#include "station/base/delivery_statistics.h"
#include "station/display/display_client_connection.h"
#include "station/display/display_client_listener.h"
#include "station/display/display_commands.h"
#include "station/display/display_service_options.h"

namespace orvan {

class SessionLog;
class UiDispatcher;

// The display port: the listener and every connected display client, all
// served on one event loop (the station's, or one of its own), and the ring
// of recent records they all read from.
class DisplayClientService {
 public:
  // Without a loop the service runs one of its own.
  DisplayClientService(SessionLog& log, UiDispatcher& dispatcher, DisplayCommands commands,
                       std::uint16_t port = 9736, DisplayServiceOptions options = {},
                       net::EventLoop* loop = nullptr);
  ~DisplayClientService();
  DisplayClientService(const DisplayClientService&) = delete;
  DisplayClientService& operator=(const DisplayClientService&) = delete;

  // Looks the bind address up (off the loop when it is a name), binds and
  // listens. A failure is logged as "Unable to listen for
  // display clients on <address> @ <port>: <reason>".
  void StartListener(const std::string& bind_address);
  // Stops accepting; never waits for the loop, and no client joins after.
  void StopListener();
  // Ends every client (each with its disconnect line), waiting up to the
  // stop bound for that to be done.
  void StopAllClients();
  // The record for every connected client: stored once in the ring, then the
  // loop is woken. Never waits for a client.
  void QueueRecord(const StrikeRecord& record);

  std::size_t ClientCount() const { return client_count_.load(); }
  // Records sent and dropped for each connected client, named by its peer
  // address and port. Callable from any thread; a client's entry goes when
  // its disconnect is logged, after its last records were counted, and its
  // counts join one entry for all that went before (kDisconnectedClients),
  // so a drop stays visible once the client is gone.
  std::vector<ConsumerDelivery> DeliverySnapshot() const;
  static constexpr char kDisconnectedClients[] = "disconnected clients";
  // The port the listener bound, once it listens; nothing when listening
  // failed or did not happen within the time-out.
  std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout) const;

 private:
  void OpenListener(const std::string& bind_address, std::optional<std::uint32_t> address,
                    const std::string& failure);
  void ListenFailed(const std::string& bind_address, const std::string& reason);
  void Adopt(net::Socket socket, const net::Endpoint& peer);
  void Refuse(const std::string& reason, const std::string& peer);
  void Ended(DisplayClientConnection& connection, DisplayClientEnd why);
  void Retire(DisplayClientConnection& connection, DisplayClientEnd why);
  void DeliverRecords();
  void CloseAllOnLoop();

  SessionLog& log_;
  const std::uint16_t port_;
  std::unique_ptr<net::EventLoop> own_loop_;
  net::EventLoop& loop_;
  RecordRing ring_;
  DisplayClientContext context_;
  std::unique_ptr<net::Resolver> resolver_;
  DisplayClientListener listener_;
  // Loop thread only.
  std::unordered_map<DisplayClientConnection*, std::unique_ptr<DisplayClientConnection>> clients_;
  std::atomic<std::size_t> client_count_{0};
  // The clients the snapshot lists; each leaves before it is freed.
  struct Listed {
    const DisplayClientConnection* client;
    std::string name;
  };
  mutable std::mutex listed_lock_;
  std::vector<Listed> listed_;
  std::optional<ConsumerDelivery> disconnected_;  // none until a client went
  std::atomic<bool> accepting_{true};
  std::atomic<bool> delivery_posted_{false};
  ManualResetEvent settled_;  // set once listening, or once that failed
  std::atomic<std::uint16_t> bound_port_{0};
};

}  // namespace orvan
