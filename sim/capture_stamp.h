#pragma once

#include <cstdint>

#include "common/strike_record.h"

// The simulated card stamps each capture with its serial number and trigger
// kind in high bytes of second-half words that the system leaves unused, so
// that tests and tools can prove the order and the loss of captures.
namespace orvan::sim {

enum class TriggerKind : std::uint8_t { Spontaneous = 0, Forced = 1 };

// Record bytes of the stamp: the high bytes of second-half words 0 to 4.
inline constexpr std::size_t kSerialBytes[4] = {1025, 1027, 1029, 1031};
inline constexpr std::size_t kTriggerKindByte = 1033;

// Captures count from 1 since the card was opened; little-endian.
inline std::uint32_t CaptureSerial(const StrikeRecord& record) {
  std::uint32_t serial = 0;
  for (int i = 3; i >= 0; --i) serial = (serial << 8) | record.bytes[kSerialBytes[i]];
  return serial;
}

inline TriggerKind CaptureTriggerKind(const StrikeRecord& record) {
  return static_cast<TriggerKind>(record.bytes[kTriggerKindByte]);
}

inline void StampCapture(StrikeRecord& record, std::uint32_t serial, TriggerKind kind) {
  for (std::size_t i = 0; i < 4; ++i) record.bytes[kSerialBytes[i]] = static_cast<std::uint8_t>(serial >> (8 * i));
  record.bytes[kTriggerKindByte] = static_cast<std::uint8_t>(kind);
}

}  // namespace orvan::sim
