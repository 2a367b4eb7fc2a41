#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvan {
class ManualResetEvent;
}

// IPv4 TCP sockets for the station, its tools and the card library: a thin
// RAII layer over POSIX sockets. Nothing here throws; results are booleans,
// optionals or small status enums. Every stream socket is non-blocking inside:
// the operations that wait do so with poll() and a bound, so no caller can be
// stuck in the kernel for the system's own (minutes long) time-outs.
namespace orvan::net {

// An IPv4 address and a TCP port.
struct Endpoint {
  std::uint32_t address = 0;  // network byte order
  std::uint16_t port = 0;     // host byte order

  // "a.b.c.d"
  std::string AddressText() const;
  // "a.b.c.d:port"
  std::string ToString() const;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The station's addressing rule: a host whose first character is a letter
// (A-Z, a-z) is looked up by name (IPv4 only, the first address returned);
// anything else must be numeric IPv4 text (ParseIpv4). Nothing for an empty host, a failed
// lookup or text that is not an address.
std::optional<std::uint32_t> ResolveIpv4(const std::string& host);
// Numeric IPv4 text in every form inet_aton accepts ("127.1", "0x7f.0.0.1",
// "2130706433", ...); nothing otherwise.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);
// Sets SO_SNDBUF (which also ends the kernel's automatic growth of it), so a
// peer that stops reading is noticed after little data, not megabytes.
void LimitSendBuffer(int fd, int bytes);
// Sends each write at once (TCP_NODELAY): a record is handed over whole, and
// waiting to merge its tail with the next one only delays it.
void SendWithoutDelay(int fd);
// Raises the soft limit of open descriptors towards `wanted`, as far as the
// hard limit allows; never lowers it.
void RaiseDescriptorLimit(std::size_t wanted);
// Reads what a non-blocking socket holds now, up to about `limit` bytes, and
// hands each piece to `take`. Ended when the peer closed or reset it (what came
// before is still handed over); Open when nothing more waits or the limit was
// reached, so one busy peer cannot hold the loop.
enum class ReadState { Open, Ended };
ReadState ReadAvailable(int fd, std::size_t limit, const std::function<void(const char*, std::size_t)>& take);
// Whether ResolveIpv4 would look the host up by name (and may wait on the resolver).
bool IsHostName(const std::string& host);
std::optional<Endpoint> ResolveEndpoint(const std::string& host, std::uint16_t port);

// Owns one file descriptor; closes it on destruction. Move only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  int Release();

 private:
  int fd_ = -1;
};

enum class ConnectStatus {
  Connected,
  Failed,    // refused, unreachable, no socket, ...
  TimedOut,  // the bound ran out before the peer answered
  Stopped,   // the stop event was signalled while connecting
};

enum class SendStatus {
  Sent,      // every byte was handed to the kernel
  Failed,    // the connection is broken (reset, closed, ...)
  TimedOut,  // no byte could leave for the whole no-progress bound
  Stopped,   // the stop event was signalled while waiting to send
};

enum class ReadStatus {
  Data,        // size bytes were read
  Closed,      // the peer closed its side (orderly end of stream)
  WouldBlock,  // nothing waiting
  Error,       // the connection failed; error holds errno
};

struct ReadResult {
  ReadStatus status = ReadStatus::WouldBlock;
  std::size_t size = 0;
  int error = 0;
};

// How long a connect may take before it counts as failed, and how often a
// wait looks at its stop event.
inline constexpr std::chrono::milliseconds kDefaultConnectBound{60000};
inline constexpr std::chrono::milliseconds kDefaultSendBound{10000};
inline constexpr std::chrono::milliseconds kStopCheckSlice{50};

// A connected TCP stream (from Connect or from Listener::Accept).
class StreamSocket {
 public:
  StreamSocket() = default;
  StreamSocket(Socket socket, Endpoint peer) : socket_(std::move(socket)), peer_(peer) {}

  // Connects without blocking in the kernel: a non-blocking connect watched
  // in short slices until it completes, the bound runs out, or the stop event
  // (when given) is signalled.
  static ConnectStatus Connect(const Endpoint& peer, StreamSocket& out,
                               const ManualResetEvent* stop = nullptr,
                               std::chrono::milliseconds bound = kDefaultConnectBound);

  bool IsOpen() const { return socket_.IsOpen(); }
  int fd() const { return socket_.fd(); }
  const Endpoint& peer() const { return peer_; }
  // The peer's dotted address, "a.b.c.d".
  std::string PeerAddressText() const { return peer_.AddressText(); }

  // Sends every byte. Fails when the connection breaks, when no byte can
  // leave for no_progress_bound (a peer that stopped reading), or when the
  // stop event is signalled while waiting. Never raises SIGPIPE.
  SendStatus SendAll(const void* data, std::size_t size,
                     std::chrono::milliseconds no_progress_bound = kDefaultSendBound,
                     const ManualResetEvent* stop = nullptr);

  // Whether reading would not block (data, end of stream or an error), with a
  // zero time-out unless one is given.
  bool PollReadable(std::chrono::milliseconds timeout = std::chrono::milliseconds{0}) const;

  // Reads at most max_size bytes that are already waiting; never blocks.
  ReadResult Read(void* buffer, std::size_t max_size);

  // The liveness check: a zero time-out readability poll, then a one-byte
  // peek. Dead when the peek returns 0 (peer closed) or fails with EINVAL,
  // ENETRESET, ECONNABORTED or ECONNRESET; alive otherwise, including when
  // nothing is waiting.
  bool IsAlive() const;

  // Ends both directions; a thread waiting on this socket wakes up.
  void Shutdown();
  void Close() { socket_.Close(); }

 private:
  Socket socket_;
  Endpoint peer_;
};

// The liveness rule on a raw result of recv(fd, .., 1, MSG_PEEK): true when
// the connection is dead.
bool PeekMeansDead(long peek_result, int error);

// A listening TCP socket. Accept blocks until a connection comes or Stop is
// called from another thread.
class Listener {
 public:
  static constexpr int kBacklog = 10;

  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds (with SO_REUSEADDR, so a restart is not refused while old
  // connections linger) and listens. Port 0 lets the system choose; see
  // LocalEndpoint. False on any failure; errno tells why.
  bool Open(const Endpoint& local, int backlog = kBacklog);
  bool IsOpen() const { return socket_.IsOpen(); }
  // For socket options that accepted sockets inherit.
  int fd() const { return socket_.fd(); }

  // The bound address and port, as the system assigned them.
  std::optional<Endpoint> LocalEndpoint() const;

  // Waits for the next connection. Nothing once Stop was called, or on an
  // accept error (the caller may try again while it still wants to run).
  std::optional<StreamSocket> Accept();
  // The same, giving up after the time-out.
  std::optional<StreamSocket> AcceptWithin(std::chrono::milliseconds timeout);

  // Callable from any thread, also while another thread waits in Accept:
  // every current and later Accept returns nothing. The descriptor stays
  // valid until destruction, so a racing Accept never touches a reused one.
  void Stop();
  bool IsStopped() const;

 private:
  std::optional<StreamSocket> AcceptUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

  Socket socket_;
  Socket wake_;  // eventfd written by Stop
  std::atomic<bool> stopped_{false};
};

}  // namespace orvan::net
