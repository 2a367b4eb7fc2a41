#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/net.h"
#include "platform/sync/manual_reset_event.h"

namespace orvan {

// Accepts display clients on the bind address on a thread of its own and
// hands each accepted connection on.
class DisplayClientListener {
 public:
  using AcceptHandler = std::function<void(net::StreamSocket)>;

  explicit DisplayClientListener(AcceptHandler on_accept);
  ~DisplayClientListener();
  DisplayClientListener(const DisplayClientListener&) = delete;
  DisplayClientListener& operator=(const DisplayClientListener&) = delete;

  // Resolves the bind address (a name when it starts with a letter, else
  // dotted IPv4), binds, listens with a backlog of 10 and accepts until
  // stopped. Failures end the thread silently. Called once.
  void Start(const std::string& bind_address, std::uint16_t port);
  // Ends accepting: a waiting accept wakes at once. Does not wait for the
  // thread; Join does.
  void Stop();
  void Join();

  // The port bound, once listening; nothing if the listener failed or did
  // not get there within the time-out.
  std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout) const;

 private:
  void Run(std::string bind_address, std::uint16_t port);

  const AcceptHandler on_accept_;
  std::mutex mutex_;  // orders opening and closing against Stop
  std::unique_ptr<net::Listener> listener_;  // only while listening
  bool stop_requested_ = false;     // guarded by mutex_
  ManualResetEvent stop_;           // paces retries after a failed accept
  ManualResetEvent settled_;        // set once listening, or once that failed
  std::atomic<std::uint16_t> bound_port_{0};
  std::thread thread_;
};

}  // namespace orvan
