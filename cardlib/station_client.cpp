/*
 * Provides a non-blocking IPv4 TCP client for the station. Connect resolves the host and tries
 * each address in turn, while Receive and Send loop until the whole buffer has moved. Every wait
 * is a poll that also watches an optional stop event, so another thread can end it. Failures leave
 * an errno-style code in last_error_, and fd_ is -1 whenever no socket is held.
 */
#include "cardlib/station_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvan::zephrin {
namespace {

bool Stopping(const WakeEvent* stop) { return stop != nullptr && stop->IsSignalled(); }

// Waits for `events` on the socket, or for the stop event; false when stopped first.
bool WaitFor(int fd, short events, const WakeEvent* stop, short& revents) {
  for (;;) {
    if (Stopping(stop)) return false;
    // A null stop event gives descriptor -1, which poll ignores, so the wait is then on the socket
    // alone.
    pollfd entries[2] = {{fd, events, 0}, {stop != nullptr ? stop->Fd() : -1, POLLIN, 0}};
    const int ready = ::poll(entries, 2, -1);
    if (ready > 0 && entries[0].revents != 0) {
      revents = entries[0].revents;
      return true;
    }
    // A poll failure other than EINTR is handed back as POLLERR, so the caller's next call on the
    // socket meets the failure.
    if (ready < 0 && errno != EINTR) {
      revents = POLLERR;
      return true;
    }
  }
}

int ConnectOne(const addrinfo& address, const WakeEvent* stop, int& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // A non-blocking connect normally returns EINPROGRESS; the outcome is learnt by waiting for
  // writability and then reading SO_ERROR.
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      return -1;
    }
    short revents = 0;
    if (!WaitFor(fd, POLLOUT, stop, revents)) {
      // A stop is reported as EINTR.
      error = EINTR;
      ::close(fd);
      return -1;
    }
    int result = 0;
    socklen_t length = sizeof(result);
    // SO_ERROR carries the connect's own failure; errno is used only when getsockopt itself fails.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
      error = result != 0 ? result : errno;
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

int StationClient::Connect(const std::string& host, int port, const WakeEvent* stop) {
  // Any previous socket is closed first, so a failed Connect leaves the client unconnected.
  CloseConnection();
  if (port < 0 || port > 65535) {
    last_error_ = EINVAL;
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // Every kind of resolution failure is reported as EHOSTUNREACH.
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    last_error_ = EHOSTUNREACH;
    return -1;
  }
  // The search stops at the first address that connects, or early on a stop.
  for (addrinfo* address = found; address != nullptr && fd_ < 0; address = address->ai_next) {
    fd_ = ConnectOne(*address, stop, last_error_);
    if (Stopping(stop)) break;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return -1;
  last_error_ = 0;
  return 0;
}

void StationClient::CloseConnection() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool StationClient::DataWaiting() const {
  if (fd_ < 0) return false;
  int count = 0;
  // FIONREAD gives the bytes readable now; a failing ioctl counts as no data.
  if (::ioctl(fd_, FIONREAD, &count) != 0) return false;
  return count > 0;
}

bool StationClient::PeerClosed() const {
  if (fd_ < 0) return true;
  pollfd entry{fd_, POLLIN, 0};
  // A zero-timeout poll: no event means the socket is open and idle.
  if (::poll(&entry, 1, 0) <= 0) return false;
  if ((entry.revents & (POLLERR | POLLNVAL)) != 0) return true;
  char byte = 0;
  const ssize_t peeked = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // Peeking consumes nothing; reading 0 bytes means the peer closed its side.
  if (peeked == 0) return true;
  // Transient errors count as still open; any other recv error counts as closed.
  return peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

std::size_t StationClient::Receive(void* buffer, std::size_t size, const WakeEvent* stop) {
  if (fd_ < 0) {
    last_error_ = ENOTCONN;
    return 0;
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t received = 0;
  while (received < size) {
    short revents = 0;
    if (!WaitFor(fd_, POLLIN, stop, revents)) {
      last_error_ = EINTR;
      return received;
    }
    // Asks only for what is still missing, so a 2048-byte record arriving as 1500 and then 548
    // bytes takes two passes.
    const ssize_t got = ::recv(fd_, bytes + received, size - received, MSG_DONTWAIT);
    if (got > 0) {
      received += static_cast<std::size_t>(got);
      continue;
    }
    // On an orderly close the short count comes back with last_error_ 0, which the session's
    // short-record message then shows as error 0.
    if (got == 0) {
      last_error_ = 0;
      return received;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    last_error_ = errno;
    return received;
  }
  return received;
}

void StationClient::Send(const std::string& text, const WakeEvent* stop) {
  if (fd_ < 0) return;
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE.
    const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      if (!WaitFor(fd_, POLLOUT, stop, revents)) {
        last_error_ = EINTR;
        return;
      }
      continue;
    }
    // Any other failure gives up on the rest of the command.
    if (n <= 0) {
      last_error_ = errno;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace orvan::zephrin
