/*
 * Wraps the IPv4 socket calls: address conversion and name lookup, non-blocking stream sockets and
 * a listener. Addresses are kept as in_addr's s_addr value and ports in host order, converted only
 * at the sockaddr boundary. Every wait is a poll on one descriptor in slices no longer than
 * kStopCheckSlice, with the stop event looked at between slices, so a set stop is noticed within
 * one slice. The listener instead waits on its socket beside an eventfd that Stop writes, so
 * Accept ends at once.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sync/manual_reset_event.h"

namespace orvan::net {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

Endpoint FromSockaddr(const sockaddr_in& address) {
  return Endpoint{address.sin_addr.s_addr, ntohs(address.sin_port)};
}

bool StopRequested(const ManualResetEvent* stop) { return stop != nullptr && stop->IsSet(); }

// Milliseconds to the deadline, rounded up and capped at kStopCheckSlice; 0 only once the deadline
// has passed, e.g. 2.3 ms left gives 3 when the cap allows.
int SliceMs(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::min(left, kStopCheckSlice).count());
}

// Polls one descriptor; the revents, 0 on time-out, -1 on error other than EINTR.
int PollOne(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    // An interrupted poll is retried with the full time-out again, so a signal can lengthen one
    // slice.
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

std::string Endpoint::AddressText() const {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return {};
  return text;
}

std::string Endpoint::ToString() const { return AddressText() + ":" + std::to_string(port); }

// Only a leading letter sends the text to name lookup; anything else, such as "1host", must parse
// as a numeric address.
bool IsHostName(const std::string& host) {
  return !host.empty() && ((host[0] >= 'A' && host[0] <= 'Z') || (host[0] >= 'a' && host[0] <= 'z'));
}

std::optional<std::uint32_t> ResolveIpv4(const std::string& host) {
  if (host.empty()) return std::nullopt;
  // An embedded NUL would cut c_str short, so such text is refused rather than looked up as its
  // prefix.
  if (host.find('\0') != std::string::npos) return std::nullopt;
  if (IsHostName(host)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    std::optional<std::uint32_t> result;
    // The first IPv4 entry wins; the lookup's order decides which.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        result = address.sin_addr.s_addr;
        break;
      }
    }
    ::freeaddrinfo(found);
    return result;
  }
  return ParseIpv4(host);
}

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  // inet_aton's forms: "a.b.c.d", "a.b.c", "a.b" and "a", each part decimal,
  // octal (leading 0) or hexadecimal (0x), as the classic conversion reads them.
  in_addr address{};
  if (::inet_aton(text.c_str(), &address) == 0) return std::nullopt;
  return address.s_addr;
}

void RaiseDescriptorLimit(std::size_t wanted) {
  rlimit limit{};
  // Only the soft limit is raised, never past the hard one, and a failed setrlimit is ignored.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

ReadState ReadAvailable(int fd, std::size_t limit, const std::function<void(const char*, std::size_t)>& take) {
  char buffer[16 * 1024];
  std::size_t total = 0;
  // The limit is checked only between reads, so up to one buffer more than it can be taken; Open
  // then means data may still wait for the next call.
  while (total < limit) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      take(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A zero read (orderly close) and any other error both end the connection.
    return ReadState::Ended;
  }
  return ReadState::Open;
}

void SendWithoutDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void LimitSendBuffer(int fd, int bytes) {
  // A zero or negative size keeps the system's buffer size.
  if (bytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

std::optional<Endpoint> ResolveEndpoint(const std::string& host, std::uint16_t port) {
  const auto address = ResolveIpv4(host);
  if (!address) return std::nullopt;
  return Endpoint{*address, port};
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int Socket::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

ConnectStatus StreamSocket::Connect(const Endpoint& peer, StreamSocket& out, const ManualResetEvent* stop,
                                    std::chrono::milliseconds bound) {
  // out is emptied first, so every failure leaves it without a connection.
  out = StreamSocket();
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return ConnectStatus::Failed;
  const sockaddr_in address = ToSockaddr(peer);
  int result;
  do {
    result = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EINPROGRESS) return ConnectStatus::Failed;
  // EINPROGRESS: the handshake goes on in the background and writability marks its end, successful
  // or not; SO_ERROR then tells which.
  if (result != 0) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
      // The stop event is looked at before each slice, so Stopped comes at most one slice after it
      // is set.
      if (StopRequested(stop)) return ConnectStatus::Stopped;
      const int slice = SliceMs(deadline);
      if (slice == 0) return ConnectStatus::TimedOut;
      const int revents = PollOne(socket.fd(), POLLOUT, slice);
      if (revents < 0) return ConnectStatus::Failed;
      if (revents == 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return ConnectStatus::Failed;
      }
      break;
    }
  }
  out = StreamSocket(std::move(socket), peer);
  return ConnectStatus::Connected;
}

SendStatus StreamSocket::SendAll(const void* data, std::size_t size, std::chrono::milliseconds no_progress_bound,
                                 const ManualResetEvent* stop) {
  if (!IsOpen()) return SendStatus::Failed;
  const auto* next = static_cast<const std::uint8_t*>(data);
  std::size_t left = size;
  // The deadline moves on after every send that took bytes, so the bound limits a stall, not the
  // whole transfer.
  auto deadline = Clock::now() + no_progress_bound;
  while (left > 0) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd(), next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      next += sent;
      left -= static_cast<std::size_t>(sent);
      deadline = Clock::now() + no_progress_bound;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SendStatus::Failed;
    // The peer's window and our buffer are full: wait for room.
    if (StopRequested(stop)) return SendStatus::Stopped;
    const int slice = SliceMs(deadline);
    if (slice == 0) return SendStatus::TimedOut;
    if (PollOne(fd(), POLLOUT, slice) < 0) return SendStatus::Failed;
  }
  return SendStatus::Sent;
}

bool StreamSocket::PollReadable(std::chrono::milliseconds timeout) const {
  if (!IsOpen()) return false;
  const int revents = PollOne(fd(), POLLIN, static_cast<int>(timeout.count()));
  // Hang-up and error count as readable so that the following Read reports the close or error.
  return revents > 0 && (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

ReadResult StreamSocket::Read(void* buffer, std::size_t max_size) {
  if (!IsOpen()) return ReadResult{ReadStatus::Error, 0, EBADF};
  // recv of zero bytes returns 0, which would read as Closed, so an empty request never reaches
  // it.
  if (max_size == 0) return ReadResult{ReadStatus::WouldBlock, 0, 0};
  for (;;) {
    const ssize_t got = ::recv(fd(), buffer, max_size, MSG_DONTWAIT);
    if (got > 0) return ReadResult{ReadStatus::Data, static_cast<std::size_t>(got), 0};
    if (got == 0) return ReadResult{ReadStatus::Closed, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult{ReadStatus::WouldBlock, 0, 0};
    return ReadResult{ReadStatus::Error, 0, errno};
  }
}

// Zero means an orderly close and the listed errors a reset or abort; any other error, such as
// EAGAIN, leaves the connection counted as alive.
bool PeekMeansDead(long peek_result, int error) {
  if (peek_result > 0) return false;
  if (peek_result == 0) return true;
  return error == EINVAL || error == ENETRESET || error == ECONNABORTED || error == ECONNRESET;
}

bool StreamSocket::IsAlive() const {
  // A connection with nothing to read is taken as alive; the peek leaves the byte for the next
  // Read.
  if (!PollReadable()) return true;
  std::uint8_t byte = 0;
  long peeked;
  do {
    peeked = ::recv(fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (peeked < 0 && errno == EINTR);
  return !PeekMeansDead(peeked, peeked < 0 ? errno : 0);
}

void StreamSocket::Shutdown() {
  // Shuts both directions but keeps the descriptor open until Close, so its number cannot be
  // handed to another open meanwhile.
  if (IsOpen()) ::shutdown(fd(), SHUT_RDWR);
}

Listener::~Listener() = default;

bool Listener::Open(const Endpoint& local, int backlog) {
  // Reopening drops the previous socket and eventfd and clears a former Stop.
  socket_.Close();
  wake_.Close();
  stopped_ = false;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return false;
  // SO_REUSEADDR lets the port be bound again while connections of an earlier listener linger in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = ToSockaddr(local);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  if (::listen(socket.fd(), backlog) != 0) return false;
  Socket wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.IsOpen()) return false;
  // The members are set only after every step succeeded, so a failed Open leaves the listener
  // closed.
  socket_ = std::move(socket);
  wake_ = std::move(wake);
  return true;
}

std::optional<Endpoint> Listener::LocalEndpoint() const {
  if (!IsOpen()) return std::nullopt;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return FromSockaddr(address);
}

std::optional<StreamSocket> Listener::Accept() { return AcceptUntil(std::nullopt); }

std::optional<StreamSocket> Listener::AcceptWithin(std::chrono::milliseconds timeout) {
  return AcceptUntil(Clock::now() + timeout);
}

std::optional<StreamSocket> Listener::AcceptUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!IsOpen()) return std::nullopt;
  for (;;) {
    if (stopped_) return std::nullopt;
    // Without a deadline the poll waits with no time-out, until a connection, Stop or an error.
    int timeout_ms = -1;
    if (deadline) {
      const auto now = Clock::now();
      timeout_ms = now >= *deadline
                       ? 0
                       : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
    }
    pollfd entries[2] = {{socket_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (ready == 0) {
      if (deadline && Clock::now() >= *deadline) return std::nullopt;
      continue;
    }
    // The eventfd is never read, so after Stop it stays readable and every later call returns at
    // once.
    if (stopped_ || entries[1].revents != 0) return std::nullopt;
    if ((entries[0].revents & (POLLERR | POLLNVAL)) != 0) return std::nullopt;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return StreamSocket(Socket(fd), FromSockaddr(address));
    // Connections that vanished between poll and accept are not failures.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
    return std::nullopt;
  }
}

void Listener::Stop() {
  // stopped_ also covers a caller that enters AcceptUntil after this write.
  stopped_ = true;
  if (wake_.IsOpen()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.fd(), &one, sizeof one);
  }
  // Refuses new connections at once; the descriptor itself is closed only on
  // destruction.
  if (socket_.IsOpen()) ::shutdown(socket_.fd(), SHUT_RDWR);
}

bool Listener::IsStopped() const { return stopped_; }

}  // namespace orvan::net
