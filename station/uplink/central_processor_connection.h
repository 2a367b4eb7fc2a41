#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/strike_record.h"
#include "platform/net/broadcast_ring.h"
#include "platform/net/event_loop.h"
#include "platform/net/line_framer.h"
#include "platform/net/net.h"
#include "platform/net/resolver.h"
#include "station/base/command_message.h"
#include "station/base/delivery_statistics.h"
#include "station/uplink/login_block.h"

namespace orvan {

class SessionLog;

// The waits and bounds of a connection. The defaults are the station's;
// tests shorten them instead of sleeping through 30 seconds.
struct UplinkTimings {
  // After a failed connect or a dead connection.
  std::chrono::milliseconds retry_wait{30000};
  // A connection that moves no byte of a pending send for this long is
  // dropped: a central processor that stops reading must not hold its
  // records forever.
  std::chrono::milliseconds send_bound{10000};
  // A connect that gets no answer for this long counts as failed.
  std::chrono::milliseconds connect_bound{60000};
  // Records kept for the central processors; one further behind is dropped.
  std::size_t ring_capacity = 512;
  // The kernel's send buffer per connection, kept small so a stall shows.
  int send_buffer_bytes = 32 * 1024;
  // Text after the last line feed is taken as a command after this silence.
  std::chrono::milliseconds partial_line_wait{50};
};

using UplinkRecordRing = net::BroadcastRing<StrikeRecord>;

// What the eight slots share: the loop they run on, the helper that looks
// names up, the ring of records for the central processors, and the Session
// Log for the lines that say why a connection was dropped (may be null).
struct UplinkIo {
  net::EventLoop& loop;
  net::Resolver& resolver;
  UplinkRecordRing& ring;
  SessionLog* log = nullptr;
};

// One of the station's eight central processor slots: the login block, the
// inbox of received commands and the connection itself, which runs on the
// event loop: look-up, connect, login, sending the records of the shared
// ring, reading commands and reconnecting. Every public operation is meant
// for the window thread; the loop meets it through the locked inbox and
// login block and the connected flag.
class CentralProcessorConnection {
 public:
  // A slot with a loop, resolver and ring of its own (tests, tools).
  explicit CentralProcessorConnection(UplinkTimings timings = {});
  // A slot on the shared ones.
  CentralProcessorConnection(UplinkTimings timings, const UplinkIo& io);
  // Stops it: a connection is never freed while the loop may still touch it.
  ~CentralProcessorConnection();
  CentralProcessorConnection(const CentralProcessorConnection&) = delete;
  CentralProcessorConnection& operator=(const CentralProcessorConnection&) = delete;

  void SetHost(const std::string& host) { host_ = host; }
  const std::string& Host() const { return host_; }
  void SetPort(std::int32_t port) { port_ = port; }
  std::int32_t Port() const { return port_; }
  bool IsFree() const { return host_.empty(); }

  // Under the login lock.
  void SetPassword(const std::string& password);
  std::string Password() const;
  void SetDetectorNumber(std::int16_t number);
  LoginBlock CurrentLoginBlock() const;

  // Starts connecting with the host and port set now. False when it still
  // runs, or when there is no loop to run on.
  bool Start();
  // Ends the connection (closing the socket, ending any wait) and returns
  // once the loop has done so.
  void Stop();
  bool IsRunning() const { return running_.load(); }

  bool IsConnected() const { return connected_.load(); }

  // Own ring only (a slot made without shared ones): publishes the record
  // when the connection is up; never waits for a send. False (nothing kept)
  // while not connected.
  bool QueueRecord(const StrikeRecord& record);
  // Records published since login that have not been sent whole.
  std::size_t QueuedRecords() const;
  // The loop's part of a hand-over: sends what the ring holds for it.
  // Loop thread only.
  void OnRecords();

  // Records sent and dropped since the slot was given its server, named by
  // the server text; nothing for a free slot. Callable from any thread.
  std::optional<ConsumerDelivery> Delivery() const;

  // The oldest received command, under the inbox lock.
  std::optional<CommandMessage> TakeMessage();
  void ClearInbox();

  // Frees the slot: host empty, password field zero, inbox empty, counters
  // zero. Only when stopped.
  void Clear();

 private:
  // How a connected session ends: dead (peer closed or reset: wait, then
  // retry) or failed (send failed, stalled, behind: retry at once).
  enum class Outcome { Dead, Failed };

  struct OwnIo;

  // Loop thread only from here on.
  void BeginSession(std::uint64_t session, std::string host, std::uint16_t port);
  void Attempt();
  void OnAddress(std::optional<std::uint32_t> address);
  void OnConnectReady();
  void SendLogin();
  void OnLoggedIn();
  bool Pump();
  void OnEvents(std::uint32_t events);
  bool ReadAll();
  void Feed(const char* data, std::size_t size);  // into the line framer
  void TakeLine(std::string_view line);
  void ArmStallTimer();
  void OnStallCheck();
  void Drop(Outcome outcome, const std::string& why = {});
  void RetryAfterWait();
  void CloseSocket();
  void EndSession();
  void SetConnected(bool connected);
  void WatchOutput(bool on);
  void CountUnsentAsDropped();

  const UplinkTimings timings_;
  std::unique_ptr<OwnIo> own_;
  net::EventLoop& loop_;
  net::Resolver& resolver_;
  UplinkRecordRing& ring_;
  SessionLog* log_;

  // Window thread.
  std::string host_;
  std::int32_t port_ = 0;

  mutable std::mutex login_lock_;
  LoginBlock login_block_;

  mutable std::mutex inbox_lock_;
  std::deque<CommandMessage> inbox_;

  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  std::atomic<std::uint64_t> next_record_{0};  // written on the loop only
  std::atomic<std::uint64_t> sessions_{0};     // bumped by Start and Stop

  // The server the counters belong to; set by Start, kept across reconnects.
  mutable std::mutex delivery_lock_;
  std::string delivery_name_;
  std::atomic<std::uint64_t> sent_records_{0};     // written on the loop only
  std::atomic<std::uint64_t> dropped_records_{0};  // written on the loop only

  // Loop thread only.
  std::uint64_t session_ = 0;  // the session the loop serves; 0 none
  std::string session_host_;
  std::uint16_t session_port_ = 0;
  enum class Phase { Idle, LookingUp, Connecting, LoggingIn, Connected, Waiting } phase_ = Phase::Idle;
  net::Socket socket_;
  net::Endpoint peer_;
  std::array<std::uint8_t, LoginBlock::kSize> login_bytes_{};
  std::size_t login_sent_ = 0;
  std::shared_ptr<const StrikeRecord> sending_;
  std::size_t sent_bytes_ = 0;
  bool waiting_for_room_ = false;
  bool watching_output_ = false;
  std::chrono::steady_clock::time_point last_progress_;
  net::EventLoop::TimerId wait_timer_ = 0;  // retry wait or connect bound
  net::EventLoop::TimerId stall_timer_ = 0;
  net::EventLoop::TimerId partial_timer_ = 0;
  net::LineFramer framer_;
  // Dropped on the loop when the slot goes; lookup answers check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orvan
