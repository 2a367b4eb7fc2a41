#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "common/strike_record.h"
#include "platform/net/net.h"
#include "platform/sync/manual_reset_event.h"
#include "station/display/display_commands.h"
#include "station/display/display_record_queue.h"

namespace orvan {

class SessionLog;
class UiDispatcher;
class DisplayClientList;

// Limits of the display service; the defaults are the station's, tests
// shorten them.
struct DisplayServiceOptions {
  std::size_t queue_capacity = kDisplayQueueCapacity;
  // A client whose socket takes no byte for this long has stopped reading.
  std::chrono::milliseconds no_progress_bound{5000};
  // How long stopping the clients waits for each one.
  std::chrono::milliseconds stop_wait{3000};
};

// What every client thread shares; owned by the service, which outlives all
// of its client threads.
struct DisplayClientContext {
  SessionLog& log;
  UiDispatcher& dispatcher;
  std::shared_ptr<const DisplayCommands> commands;
  DisplayClientList& list;
  DisplayServiceOptions options;
};

// One connected display client with a thread of its own: it sends the queued
// records, reads commands, checks that the client is still there, and on the
// way out removes itself from the client list. The object stays alive (held
// by the service) until its thread has been joined, so nobody ever touches a
// freed connection.
class DisplayClientConnection {
 public:
  explicit DisplayClientConnection(net::StreamSocket socket, std::size_t queue_capacity);
  ~DisplayClientConnection();
  DisplayClientConnection(const DisplayClientConnection&) = delete;
  DisplayClientConnection& operator=(const DisplayClientConnection&) = delete;

  const std::string& peer_address() const { return peer_address_; }

  // Starts the thread; called once, after the connection is in the list.
  void Start(DisplayClientContext& context);
  // Appends a copy of the record (UI thread, under the client list lock). A
  // queue that overflows ends the connection.
  void QueueRecord(const StrikeRecord& record);
  void SignalStop() { stop_.Set(); }
  // True once the thread has done all its work, within the time-out.
  bool WaitFinished(std::chrono::milliseconds timeout) const { return finished_.WaitFor(timeout); }
  bool IsFinished() const { return finished_.IsSet(); }
  // Waits for the thread to end; only the service calls it.
  void Join();

 private:
  void Run(DisplayClientContext& context);
  // One pass's sending; false when the connection failed.
  bool SendQueued(DisplayClientContext& context);
  void ReadCommand(DisplayClientContext& context);

  net::StreamSocket socket_;
  const std::string peer_address_;
  const DisplayClientTag tag_;  // names this client to the commands it sends
  DisplayRecordQueue queue_;
  std::vector<StrikeRecord> sending_;  // the client thread's own
  ManualResetEvent stop_;
  ManualResetEvent finished_;
  std::thread thread_;
};

}  // namespace orvan
