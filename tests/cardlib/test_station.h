#pragma once

// A stand-in for the station's display port in tests: a real listening TCP
// socket on the loopback address, driven step by step from the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/strike_record.h"

namespace orvan::zephrin::testing {

// An owned socket.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool SendAll(const void* data, std::size_t size) const {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fd_, bytes + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Send(const StrikeRecord& record) const { return SendAll(record.bytes.data(), record.bytes.size()); }

  // Everything that arrives until `wanted` bytes came, the peer closed, or the deadline passed.
  std::string ReadUpTo(std::size_t wanted, int deadline_ms) const {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (text.size() < wanted) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
      char buffer[256];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // True when the peer closed the connection within the deadline.
  bool PeerClosesWithin(int deadline_ms) const {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, deadline_ms) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_ = -1;
};

class TestStation {
 public:
  TestStation() {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    const int yes = 1;
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_.fd(), 16);
    socklen_t length = sizeof(address);
    ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }

  int Port() const { return port_; }
  // Stops listening: connects are refused from now on (the port stays ours until Listen again).
  void StopListening() { listener_.Close(); }
  // Listens again on the same port, as a restarted station would.
  bool ListenAgain() {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    return ::listen(listener_.fd(), 16) == 0;
  }

  // The next connection, or an invalid socket when none came within the deadline.
  Socket AcceptWithin(int deadline_ms) const {
    pollfd entry{listener_.fd(), POLLIN, 0};
    if (::poll(&entry, 1, deadline_ms) <= 0) return Socket();
    return Socket(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  Socket listener_;
  int port_ = 0;
};

// A record whose words tell it apart: first-port word i = (number + i) with
// the marker bit set on every third word, second-port word i = number - i,
// GPS-like high bytes in the second half.
inline StrikeRecord NumberedRecord(int number) {
  StrikeRecord record;
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    const auto low1 = static_cast<std::uint16_t>((number + static_cast<int>(i)) & 0xFF);
    const std::uint16_t marker = i % 3 == 0 ? 0x0100 : 0;
    record.SetFirstPortWord(i, static_cast<std::uint16_t>(low1 | marker | 0xFE00));
    const auto low2 = static_cast<std::uint16_t>((number - static_cast<int>(i)) & 0xFF);
    record.SetSecondPortWord(i, static_cast<std::uint16_t>(low2 | ((i * 7 + number) & 0xFF) << 8));
  }
  return record;
}

// A port on the loopback address that is bound but never listens: connects
// are refused at once, and no one else can take the port while this lives.
class RefusingPort {
 public:
  RefusingPort() : holder_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(holder_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(holder_.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  int Port() const { return port_; }

 private:
  Socket holder_;
  int port_ = 0;
};

}  // namespace orvan::zephrin::testing
