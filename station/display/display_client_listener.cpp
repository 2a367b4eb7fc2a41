/*
 * Runs the display port's listening socket on the event loop. Open binds, listens and starts
 * watching. OnReadable accepts waiting connections and hands each to the accept handler. When
 * descriptors run out it refuses through RefuseOne, spending a spare descriptor on /dev/null that
 * is held open while the listener is open, and when even that fails it stops watching for a while
 * through Pause. Close also cancels a pending resume, since both share the resume timer.
 */
#include "station/display/display_client_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvan {
namespace {

// Connections taken per readiness event before the loop serves the others.
constexpr int kAcceptsPerEvent = 64;
// When not even the reserve helps, listen again after this pause.
constexpr std::chrono::milliseconds kPauseAfterShortage{100};

net::Socket OpenReserve() { return net::Socket(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

std::string AddressText(const sockaddr_in& address) {
  return net::Endpoint{address.sin_addr.s_addr, ntohs(address.sin_port)}.AddressText();
}

}  // namespace

DisplayClientListener::DisplayClientListener(net::EventLoop& loop, AcceptHandler on_accept,
                                             RefusalHandler on_refused)
    : loop_(loop), on_accept_(std::move(on_accept)), on_refused_(std::move(on_refused)) {}

DisplayClientListener::~DisplayClientListener() { Close(); }

bool DisplayClientListener::Open(const net::Endpoint& local, int backlog, std::string& reason) {
  // Starting with Close drops any earlier socket, watch and timer, so Open may be called again.
  Close();
  net::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) {
    reason = std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(local.port);
  address.sin_addr.s_addr = local.address;
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), backlog) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  // Reading the address back gives the port the system chose when the endpoint asked for port 0;
  // if this fails, port() keeps its earlier value.
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
  if (!loop_.Watch(socket.fd(), EPOLLIN, [this](std::uint32_t) { OnReadable(); })) {
    reason = std::strerror(errno);
    return false;
  }
  // Stored only after every step succeeded, so a failed Open leaves IsOpen() false.
  socket_ = std::move(socket);
  reserve_ = OpenReserve();
  return true;
}

void DisplayClientListener::Close() {
  loop_.Cancel(resume_timer_);
  resume_timer_ = 0;
  if (!socket_.IsOpen()) return;
  loop_.Unwatch(socket_.fd());
  socket_.Close();
  reserve_.Close();
}

void DisplayClientListener::OnReadable() {
  // At most 64 accepts per readiness event, refusals included, so a flood of connections cannot
  // hold the loop from its other work; the walk also stops once the socket is closed.
  for (int i = 0; i < kAcceptsPerEvent && socket_.IsOpen(); ++i) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      on_accept_(net::Socket(fd), net::Endpoint{address.sin_addr.s_addr, ntohs(address.sin_port)});
      continue;
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
        continue;  // a connection that vanished before it was taken
      case EMFILE:
      case ENFILE:
        // accept reports the shortage before it looks at the queue, so it
        // says nothing about whether a connection waits; RefuseOne finds out.
        if (!RefuseOne(std::string("no file descriptor left (") + std::strerror(errno) + ")")) return;
        continue;
      case ENOBUFS:
      case ENOMEM:
        on_refused_(std::string("out of memory (") + std::strerror(errno) + ")", "");
        Pause();
        return;
      default:
        return;  // EAGAIN: nothing more waits
    }
  }
}

bool DisplayClientListener::RefuseOne(const std::string& reason) {
  if (!reserve_.IsOpen()) {
    on_refused_(reason, "");
    Pause();
    return false;
  }
  reserve_.Close();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // The reserve was just closed so that this accept can get a descriptor; the taken connection is
  // only closed, so it is not made non-blocking.
  const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  // errno is saved before close and OpenReserve can change it.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  // Reopened before the result is examined, so the next shortage finds the reserve again.
  reserve_ = OpenReserve();
  if (fd < 0) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) return false;
    on_refused_(reason, "");
    Pause();
    return false;
  }
  on_refused_(reason, AddressText(address));
  // Without a descriptor to reopen the reserve, another refusal could not take a connection, so
  // listening waits for the timer instead.
  if (!reserve_.IsOpen()) {
    Pause();
    return false;
  }
  return true;
}

void DisplayClientListener::Pause() {
  // A second shortage during a pause keeps the one pending timer; a closed listener is never
  // paused.
  if (resume_timer_ != 0 || !socket_.IsOpen()) return;
  // An empty event mask stops readiness reports without unwatching, so resuming only has to
  // restore EPOLLIN.
  loop_.Modify(socket_.fd(), 0);
  resume_timer_ = loop_.After(kPauseAfterShortage, [this] {
    resume_timer_ = 0;
    if (!socket_.IsOpen()) return;
    if (!reserve_.IsOpen()) reserve_ = OpenReserve();
    loop_.Modify(socket_.fd(), EPOLLIN);
  });
}

}  // namespace orvan
