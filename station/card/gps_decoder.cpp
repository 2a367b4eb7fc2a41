/*
 * Pulls the GPS fields out of a record's GPS block at fixed byte offsets, multi-byte values with
 * the most significant byte first.
 */
#include "station/card/gps_decoder.h"

#include <array>

namespace orvan {
namespace {

std::int32_t BigEndian32(const std::array<std::uint8_t, kGpsBlockSize>& block, std::size_t at) {
  const std::uint32_t v = (std::uint32_t{block[at]} << 24) | (std::uint32_t{block[at + 1]} << 16) |
                          (std::uint32_t{block[at + 2]} << 8) | std::uint32_t{block[at + 3]};
  // The cast keeps the two's-complement sign, so southern and western coordinates come out
  // negative.
  return static_cast<std::int32_t>(v);
}

// Magnitude of a signed value; INT32_MIN has no positive twin in 32 bits but
// fits the unsigned result.
std::uint32_t Magnitude(std::int32_t v) {
  // Unsigned subtraction never negates a signed value: -5 becomes 0u - 0xFFFFFFFB, which wraps to
  // 5.
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

}  // namespace

GpsStatus DecodeGps(const StrikeRecord& record) {
  std::array<std::uint8_t, kGpsBlockSize> block{};
  for (std::size_t i = 0; i < kGpsBlockSize; ++i) block[i] = record.GpsBlockByte(i);

  GpsStatus s;
  std::uint8_t checksum = 0;
  // The XOR of bytes 2 through 150 must equal byte 151; a mismatch only clears valid.
  for (std::size_t i = 2; i <= 150; ++i) checksum ^= block[i];
  s.valid = checksum == block[151];

  s.month = block[4];
  s.day = block[5];
  // Bytes 0x07 and 0xEA give 7 * 256 + 234 = 2026.
  s.year = static_cast<std::uint16_t>(block[6] * 256 + block[7]);
  s.hour = block[8];
  s.minute = block[9];
  s.second = block[10];

  const std::int32_t latitude = BigEndian32(block, 15);
  s.latitude_hemisphere = latitude < 0 ? 'S' : 'N';
  s.latitude_mas = Magnitude(latitude);
  const std::int32_t longitude = BigEndian32(block, 19);
  s.longitude_hemisphere = longitude < 0 ? 'W' : 'E';
  s.longitude_mas = Magnitude(longitude);
  s.height_cm = BigEndian32(block, 23);

  s.satellites_visible = block[55];
  s.satellites_tracked = block[56];
  // Twelve channels of six bytes from offset 59: strength in the first byte, status in the third
  // and fourth, so the last channel reads bytes 125, 127 and 128.
  for (std::size_t k = 0; k < s.channels.size(); ++k) {
    s.channels[k].signal_strength = block[59 + 6 * k];
    s.channels[k].status = static_cast<std::uint16_t>(block[61 + 6 * k] * 256 + block[62 + 6 * k]);
  }
  // Bytes 155 and 156 lie past the checksummed range, so valid says nothing about the detector
  // number.
  s.detector_number = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[155] * 256 + block[156]));
  return s;
}

}  // namespace orvan
