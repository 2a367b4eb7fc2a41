#include "station/display/display_client_listener.h"

namespace orvan {
namespace {

// After a failed accept (say, out of descriptors) try again, but not in a
// tight loop.
constexpr std::chrono::milliseconds kAcceptRetryWait{10};

}  // namespace

DisplayClientListener::DisplayClientListener(AcceptHandler on_accept) : on_accept_(std::move(on_accept)) {}

DisplayClientListener::~DisplayClientListener() {
  Stop();
  Join();
}

void DisplayClientListener::Start(const std::string& bind_address, std::uint16_t port) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, bind_address, port] { Run(bind_address, port); });
}

void DisplayClientListener::Stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  stop_.Set();
  if (listener_) listener_->Stop();
}

void DisplayClientListener::Join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<std::uint16_t> DisplayClientListener::WaitUntilListening(
    std::chrono::milliseconds timeout) const {
  if (!settled_.WaitFor(timeout)) return std::nullopt;
  const std::uint16_t port = bound_port_.load();
  if (port == 0) return std::nullopt;
  return port;
}

void DisplayClientListener::Run(std::string bind_address, std::uint16_t port) {
  const std::optional<net::Endpoint> local = net::ResolveEndpoint(bind_address, port);
  net::Listener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto opened = std::make_unique<net::Listener>();
    if (!stop_requested_ && local && opened->Open(*local)) {
      const std::optional<net::Endpoint> bound = opened->LocalEndpoint();
      bound_port_.store(bound ? bound->port : port);
      listener_ = std::move(opened);
      listener = listener_.get();
    }
  }
  settled_.Set();
  if (!listener) return;
  while (!stop_.IsSet()) {
    std::optional<net::StreamSocket> accepted = listener->Accept();
    if (accepted) {
      on_accept_(std::move(*accepted));
    } else if (stop_.WaitFor(kAcceptRetryWait)) {
      break;
    }
  }
  // Closing the listening socket refuses clients from now on rather than
  // leaving them waiting in the backlog.
  std::lock_guard lock(mutex_);
  listener_.reset();
}

}  // namespace orvan
