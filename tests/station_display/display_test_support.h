#pragma once

// Fakes and a raw socket client for the display service tests and benchmark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/strike_record.h"
#include "station/base/front_end.h"

namespace orvan::display_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits in small steps until the condition holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Session Log lines from any thread; an optional hook runs inside AppendLine.
class CollectingLog final : public SessionLog {
 public:
  void AppendLine(const std::string& text) override {
    if (hook) hook(text);
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  std::size_t Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
  }
  bool WaitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds timeout = 10s) const {
    return WaitUntil([&] { return Count(text) >= count; }, timeout);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::function<void(const std::string&)> hook;  // set before any thread logs

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Keeps posted work until the test runs it on its own thread, as the UI
// thread would.
class ManualDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    ++posted_;
  }
  std::size_t posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  bool WaitForPosted(std::size_t count, std::chrono::milliseconds timeout = 10s) const {
    return WaitUntil([&] { return posted() >= count; }, timeout);
  }
  void RunPending() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& item : work) item();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  std::size_t posted_ = 0;
};

// A record whose bytes all derive from its number; the number is also kept
// in bytes 0 to 3.
inline StrikeRecord NumberedRecord(std::uint32_t number) {
  StrikeRecord record;
  std::uint32_t state = number * 2654435761u + 12345u;
  for (auto& byte : record.bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  std::memcpy(record.bytes.data(), &number, sizeof number);
  return record;
}

inline std::uint32_t RecordNumber(const std::uint8_t* bytes) {
  std::uint32_t number;
  std::memcpy(&number, bytes, sizeof number);
  return number;
}

struct ClientOptions {
  int receive_buffer = 0;  // SO_RCVBUF before connecting; 0 keeps the default
};

// A display client on a plain blocking socket, as a display program would be.
class TestClient {
 public:
  using Options = ClientOptions;

  TestClient() = default;
  TestClient(const std::string& address, std::uint16_t port, Options options = {}) {
    Connect(address, port, options);
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connect(const std::string& address, std::uint16_t port, Options options = {}) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (options.receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
      Close();
      return false;
    }
    return true;
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool Send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // Reads exactly size bytes, or fewer when the stream ends, fails or the
  // time-out passes.
  std::size_t Receive(std::uint8_t* out, std::size_t size, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    std::size_t got = 0;
    while (got < size) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, out + got, size - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  bool ReceiveRecord(StrikeRecord& record, std::chrono::milliseconds timeout = 10s) {
    return Receive(record.bytes.data(), record.bytes.size(), timeout) == record.bytes.size();
  }

  // True when the station has ended the connection (end of stream or reset)
  // within the time-out; data still arriving is read and discarded.
  bool WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t sink[65536];
    while (Clock::now() < deadline) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      if (::recv(fd_, sink, sizeof sink, 0) <= 0) return true;
    }
    return false;
  }

  // Whether any byte arrives within the time-out.
  bool AnythingArrives(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) > 0;
  }

  // Ends both directions; wakes a thread waiting to receive.
  void Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace orvan::display_test
