#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/strike_record.h"
#include "platform/net/net.h"
#include "station/uplink/login_block.h"

namespace orvan::testing {

using namespace std::chrono_literals;

// A central processor for tests: a real listener on 127.0.0.1 with a port
// the system chose, reading what a station sends.
class FakeCentralProcessor {
 public:
  enum class Buffers { Normal, Small };

  explicit FakeCentralProcessor(std::uint16_t port = 0, int backlog = net::Listener::kBacklog,
                                Buffers buffers = Buffers::Normal) {
    opened_ = listener_.Open(net::Endpoint{htonl(INADDR_LOOPBACK), port}, backlog);
    if (opened_) endpoint_ = listener_.LocalEndpoint().value_or(net::Endpoint{});
    if (opened_ && buffers == Buffers::Small) {
      // Before accept, so the small window holds from the handshake on and a
      // station's sends stall soon once this side stops reading.
      const int small = 2048;
      ::setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
  }
  bool opened() const { return opened_; }
  std::uint16_t port() const { return endpoint_.port; }
  std::string entry() const { return "127.0.0.1:" + std::to_string(port()); }

  // Accepts the next station connection (replacing the current one).
  bool Accept(std::chrono::milliseconds timeout = 10s) {
    auto accepted = listener_.AcceptWithin(timeout);
    if (!accepted) return false;
    stream_ = std::move(*accepted);
    return true;
  }
  net::StreamSocket& stream() { return stream_; }

  // Reads exactly size bytes, or nothing by the deadline.
  std::optional<std::vector<std::uint8_t>> ReadExactly(std::size_t size, std::chrono::milliseconds timeout = 10s) {
    std::vector<std::uint8_t> data(size);
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (got < size) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      if (!stream_.PollReadable(std::min(left, std::chrono::milliseconds{50}))) continue;
      const net::ReadResult read = stream_.Read(data.data() + got, size - got);
      if (read.status == net::ReadStatus::Data) {
        got += read.size;
      } else if (read.status != net::ReadStatus::WouldBlock) {
        return std::nullopt;
      }
    }
    return data;
  }

  std::optional<LoginBlock> ReadLogin(std::chrono::milliseconds timeout = 10s) {
    const auto data = ReadExactly(LoginBlock::kSize, timeout);
    if (!data) return std::nullopt;
    std::array<std::uint8_t, LoginBlock::kSize> bytes{};
    std::copy(data->begin(), data->end(), bytes.begin());
    return LoginBlock::FromBytes(bytes);
  }

  std::optional<StrikeRecord> ReadRecord(std::chrono::milliseconds timeout = 10s) {
    const auto data = ReadExactly(kStrikeRecordSize, timeout);
    if (!data) return std::nullopt;
    StrikeRecord record;
    std::copy(data->begin(), data->end(), record.bytes.begin());
    return record;
  }

  // Nothing more arrives within the time.
  bool Quiet(std::chrono::milliseconds time) { return !stream_.PollReadable(time); }

  bool Send(const std::string& text) { return stream_.SendAll(text.data(), text.size()) == net::SendStatus::Sent; }

  void Reset() {
    const linger abortive{1, 0};
    ::setsockopt(stream_.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    stream_.Close();
  }
  void CloseConnection() { stream_.Close(); }
  void StopListening() { listener_.Stop(); }

 private:
  net::Listener listener_;
  net::Endpoint endpoint_;
  bool opened_ = false;
  net::StreamSocket stream_;
};

// A record that carries a serial number in the simulated card's place
// (bytes 1025, 1027, 1029, 1031, little-endian).
inline StrikeRecord NumberedRecord(std::uint32_t serial) {
  StrikeRecord record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(i * 7);
  for (int i = 0; i < 4; ++i) record.bytes[1025 + 2 * i] = static_cast<std::uint8_t>(serial >> (8 * i));
  return record;
}
inline std::uint32_t SerialOf(const StrikeRecord& record) {
  std::uint32_t serial = 0;
  for (int i = 0; i < 4; ++i) serial |= std::uint32_t{record.bytes[1025 + 2 * i]} << (8 * i);
  return serial;
}

// Polls a condition in small steps up to a generous deadline.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds deadline = 10s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// A port on 127.0.0.1 that nobody listens on right now.
inline std::uint16_t ClosedPort() {
  FakeCentralProcessor probe;
  return probe.port();
}

}  // namespace orvan::testing
