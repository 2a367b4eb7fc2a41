#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/strike_record.h"
#include "platform/net/net.h"
#include "platform/sync/manual_reset_event.h"
#include "station/base/command_message.h"
#include "station/uplink/login_block.h"

namespace orvan {

// The waits and bounds of a connection. The defaults are the station's;
// tests shorten them instead of sleeping through 30 seconds.
struct UplinkTimings {
  // After a failed connect or a dead connection.
  std::chrono::milliseconds retry_wait{30000};
  // Paces the connected passes.
  std::chrono::milliseconds pass_wait{100};
  // How long Stop waits for the worker before it insists.
  std::chrono::milliseconds stop_bound{5000};
  // A send that moves no byte for this long counts as failed: a central
  // processor that stops reading must not hold its records forever.
  std::chrono::milliseconds send_bound{10000};
  // A connect that gets no answer for this long counts as failed.
  std::chrono::milliseconds connect_bound{60000};
  // The liveness check runs on every this-many-th pass.
  int liveness_passes = 50;
};

// One of the station's eight central processor slots: the login block, the
// record queue, the inbox of received commands and the worker thread that
// does all socket work. Every public operation is meant for the window
// thread; the worker only meets it through the locked queue, inbox and login
// block and the connected flag.
class CentralProcessorConnection {
 public:
  explicit CentralProcessorConnection(UplinkTimings timings = {});
  // Stops and joins the worker: a connection is never freed under a running
  // thread.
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

  // Starts the worker with a fresh stop event. False when a worker still runs.
  bool Start();
  // Signals the stop event and waits for the worker (up to the stop bound,
  // then until it has left: every wait inside the worker watches the stop
  // event, so that is a matter of milliseconds).
  void Stop();
  bool IsRunning() const;

  bool IsConnected() const { return connected_.load(); }

  // Appends a copy when the connection is up, under the queue lock; never
  // waits for a send. False (nothing queued) while not connected, so no record
  // can slip into a queue that the next attempt would drop anyway.
  bool QueueRecord(const StrikeRecord& record);
  std::size_t QueuedRecords() const;

  // The oldest received command, under the inbox lock.
  std::optional<CommandMessage> TakeMessage();
  void ClearInbox();

  // Frees the slot: host empty, password field zero, inbox empty. Only when
  // stopped.
  void Clear();

 private:
  enum class PassesEnd { Stopped, Dead, Failed };

  void Run(std::string host, std::int32_t port);
  std::optional<net::Endpoint> LookUp(const std::string& host, std::uint16_t port);
  PassesEnd RunConnectedPasses(net::StreamSocket& socket, int& pass_counter);
  // Sends the queue oldest first; each record leaves the queue only after its
  // send succeeded. The queue lock is held only to peek and to remove.
  net::SendStatus SendQueuedRecords(net::StreamSocket& socket);
  void ReadCommand(net::StreamSocket& socket);
  void SetConnected(bool connected);
  void DropQueuedRecords();

  const UplinkTimings timings_;
  std::string host_;
  std::int32_t port_ = 0;

  mutable std::mutex login_lock_;
  LoginBlock login_block_;

  mutable std::mutex queue_lock_;
  std::deque<StrikeRecord> queue_;

  mutable std::mutex inbox_lock_;
  std::deque<CommandMessage> inbox_;

  ManualResetEvent stop_;
  ManualResetEvent finished_;
  std::atomic<bool> connected_{false};
  std::thread worker_;
};

}  // namespace orvan
