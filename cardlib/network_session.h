#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "cardlib/command_queue.h"
#include "cardlib/message_sink.h"
#include "cardlib/reconnect_back_off.h"
#include "cardlib/record_ring.h"
#include "cardlib/station_address.h"
#include "cardlib/station_client.h"
#include "cardlib/wake_event.h"
#include "platform/sync/tick_clock.h"

namespace orvan::zephrin {

// Said once when a station keeps closing our connections without sending a record.
inline constexpr std::string_view kClosedWithoutDataText =
    "Display connection closed by the station before any data arrived; reconnecting less often.";

// One network-mode open: the record ring and the receive thread that fills
// it from the station and sends the queued commands back. The thread sleeps
// in poll() until a record arrives, a command is posted or it is stopped;
// only waiting to reconnect uses the clock.
class NetworkSession {
 public:
  NetworkSession(const StationAddress& address, CommandQueue& commands, MessageSink& messages,
                 const TickClock& clock);
  ~NetworkSession() { Stop(); }
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  // False when the thread could not be created; `error` then holds the system's error number.
  bool Start(int& error);
  // Stops and joins the thread and closes the connection; safe at any point
  // of a pass, even half way through a record.
  void Stop();
  // Makes the thread look at the clock again at once; for tests that move a manual clock.
  void Nudge() { nudge_.Signal(); }

  RecordRing& Ring() { return ring_; }

 private:
  // How a connection ended, for what the user is told.
  enum class Ending { ShortRecord, ClosedWhileIdle };

  void Run();
  bool Stopping() const { return stop_.IsSignalled(); }
  // Sleeps until the socket (when connected) is readable, a command is
  // posted, the thread is nudged or stopped, or `timeout_ms` passed (-1: no time-out).
  void WaitForWork(int timeout_ms);
  void ConnectWhenDue();
  void ReceiveWaitingRecords();
  void SendQueuedCommands();
  void EndConnection(Ending ending);

  const StationAddress& address_;
  CommandQueue& commands_;
  MessageSink& messages_;
  ReconnectBackOff back_off_;
  RecordRing ring_;
  StationClient client_;
  RecordRing::Slot receive_buffer_{};
  bool connected_ = false;

  WakeEvent stop_;
  WakeEvent nudge_;
  std::thread thread_;
};

}  // namespace orvan::zephrin
