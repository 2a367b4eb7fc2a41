#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/strike_record.h"
#include "platform/net/broadcast_ring.h"
#include "platform/net/event_loop.h"
#include "platform/net/line_framer.h"
#include "platform/net/net.h"
#include "station/display/display_commands.h"
#include "station/display/display_service_options.h"

namespace orvan {

class SessionLog;
class UiDispatcher;
class DisplayClientConnection;

using RecordRing = net::BroadcastRing<StrikeRecord>;

// Why a display client's connection ended.
enum class DisplayClientEnd {
  Stopped,  // the station stops
  Closed,   // the client closed or reset it, or a send failed
  Behind,   // a full ring of records behind
  Stalled,  // no send progress for the bound
};

// What every client shares; owned by the service, which outlives them all.
struct DisplayClientContext {
  SessionLog& log;
  UiDispatcher& dispatcher;
  std::shared_ptr<const DisplayCommands> commands;
  net::EventLoop& loop;
  const RecordRing& ring;
  DisplayServiceOptions options;
  // Called once when a connection ends by itself; the service forgets it.
  std::function<void(DisplayClientConnection&, DisplayClientEnd)> on_end;
};

// One connected display client, served on the event loop: sends the records
// of the shared ring from its own read position, cuts what it receives into
// command lines and hands each to the UI thread. Loop thread only.
class DisplayClientConnection {
 public:
  DisplayClientConnection(DisplayClientContext& context, net::Socket socket, std::string peer_address,
                          std::uint64_t first_record);
  ~DisplayClientConnection();
  DisplayClientConnection(const DisplayClientConnection&) = delete;
  DisplayClientConnection& operator=(const DisplayClientConnection&) = delete;

  const std::string& peer_address() const { return peer_address_; }
  // Records whose last byte went to the socket, and records meant for this
  // client that it will never get. Readable from any thread.
  std::uint64_t SentRecords() const { return sent_records_.load(std::memory_order_relaxed); }
  std::uint64_t DroppedRecords() const { return dropped_records_.load(std::memory_order_relaxed); }
  bool ended() const { return ended_; }
  // Watches the socket; false when the loop cannot take it.
  bool Begin();
  // Sends what the ring holds for it (after a record was published), or
  // finds it a full ring behind.
  void OnRecords();
  // Unwatches and closes; no callback of it runs afterwards, and it counts
  // as ended without telling the service.
  void Close();

 private:
  void OnEvents(std::uint32_t events);
  // False when the connection ended.
  bool Pump();
  bool ReadAll();
  void TakeLine(std::string_view line);
  void UpdateInterest();
  void OnStallCheck();
  void OnPartialLineWait();
  void End(DisplayClientEnd why);

  DisplayClientContext& context_;
  net::Socket socket_;
  const std::string peer_address_;
  const DisplayClientTag tag_;  // names this client to the commands it sends
  std::uint64_t next_record_;
  std::shared_ptr<const StrikeRecord> sending_;  // the record in flight
  std::size_t sent_bytes_ = 0;
  bool waiting_for_room_ = false;
  bool watching_output_ = false;
  std::chrono::steady_clock::time_point last_progress_;
  net::EventLoop::TimerId stall_timer_ = 0;
  net::EventLoop::TimerId partial_timer_ = 0;
  net::LineFramer framer_;
  bool ended_ = false;
  // Written on the loop only.
  std::atomic<std::uint64_t> sent_records_{0};
  std::atomic<std::uint64_t> dropped_records_{0};
};

}  // namespace orvan
