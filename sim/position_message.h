#pragma once

#include <chrono>

#include <array>
#include <cstdint>
#include <ctime>

#include "common/strike_record.h"

namespace orvan::sim {

using PositionMessage = std::array<std::uint8_t, kGpsMessageSize>;

// What the simulated receiver reports in one 12-channel position/status
// ("@@Ha") message.
struct ReceiverFix {
  std::chrono::system_clock::time_point utc{};  // the time of the fix
  std::int32_t latitude_mas = 0;
  std::int32_t longitude_mas = 0;
  std::int32_t height_cm = 0;
  std::uint32_t variation = 0;  // varies signal strengths from one message to the next
};

inline constexpr std::size_t kChecksumByte = 151;

// Exclusive-or of message bytes 2 to 150: what byte 151 must hold.
std::uint8_t PositionMessageChecksum(const PositionMessage& message);

// A complete message with every field in its place, its checksum and the
// closing CR LF.
PositionMessage BuildPositionMessage(const ReceiverFix& fix);

}  // namespace orvan::sim
