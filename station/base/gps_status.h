#pragma once

#include <array>
#include <cstdint>

namespace orvan {

// One receiver channel of the GPS message.
struct GpsChannel {
  std::uint8_t signal_strength = 0;
  std::uint16_t status = 0;
  static constexpr std::uint16_t kTrackingBit = 0x0800;
  bool IsTracking() const { return (status & kTrackingBit) != 0; }
};

// The decoded GPS block of a StrikeRecord.
struct GpsStatus {
  bool valid = false;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint16_t year = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t latitude_mas = 0;  // magnitude
  char latitude_hemisphere = 'N';
  std::uint32_t longitude_mas = 0;  // magnitude
  char longitude_hemisphere = 'E';
  std::int32_t height_cm = 0;
  std::uint8_t satellites_visible = 0;
  std::uint8_t satellites_tracked = 0;
  std::array<GpsChannel, 12> channels{};
  std::int16_t detector_number = 0;
};

}  // namespace orvan
