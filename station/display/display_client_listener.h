#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/event_loop.h"
#include "platform/net/net.h"

namespace orvan {

// The display port's listening socket on the event loop. Accepts every
// waiting connection when the socket is readable and hands each on; when the
// process is out of descriptors it still takes the waiting connection (with
// a descriptor kept in reserve for that) and refuses it, so the listener never
// spins on a connection it cannot accept. Loop thread only.
class DisplayClientListener {
 public:
  using AcceptHandler = std::function<void(net::Socket socket, const net::Endpoint& peer)>;
  // The reason, and the peer's address when known (else empty).
  using RefusalHandler = std::function<void(const std::string& reason, const std::string& peer)>;

  DisplayClientListener(net::EventLoop& loop, AcceptHandler on_accept, RefusalHandler on_refused);
  ~DisplayClientListener();
  DisplayClientListener(const DisplayClientListener&) = delete;
  DisplayClientListener& operator=(const DisplayClientListener&) = delete;

  // Binds (SO_REUSEADDR), listens and watches. False with the system's
  // reason on failure.
  bool Open(const net::Endpoint& local, int backlog, std::string& reason);
  // Closing refuses clients from now on rather than leaving them waiting in
  // the backlog.
  void Close();
  bool IsOpen() const { return socket_.IsOpen(); }
  // The port bound (the system's choice for port 0).
  std::uint16_t port() const { return port_; }

 private:
  void OnReadable();
  // Takes one waiting connection with the reserve descriptor and closes it;
  // false when no connection waited or the listener had to pause.
  bool RefuseOne(const std::string& reason);
  void Pause();

  net::EventLoop& loop_;
  const AcceptHandler on_accept_;
  const RefusalHandler on_refused_;
  net::Socket socket_;
  net::Socket reserve_;  // spent to take a connection when no descriptor is left
  std::uint16_t port_ = 0;
  net::EventLoop::TimerId resume_timer_ = 0;
};

}  // namespace orvan
