/*
 * Packs the 64-byte login block: the password is zero-filled then copied, the detector number is
 * written little-endian byte by byte, the checksum sums the bytes before its field, and whole
 * blocks are moved to and from bytes by memcpy.
 */
#include "station/uplink/login_block.h"

#include <algorithm>
#include <cstring>

namespace orvan {

void LoginBlock::SetPassword(std::string_view text) {
  // Zeroing first clears what a longer earlier password left and keeps the terminating zero.
  password.fill(0);
  const std::size_t length = std::min(text.size(), kMaxPasswordLength);
  std::copy_n(text.data(), length, password.data());
}

std::string LoginBlock::Password() const {
  const auto end = std::find(password.begin(), password.end(), '\0');
  return std::string(password.begin(), end);
}

void LoginBlock::SetDetectorNumber(std::int16_t number) {
  // Widening to int32 first sign-extends, so -1 is stored as FF FF FF FF.
  const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
  for (std::size_t i = 0; i < detector_number.size(); ++i) {
    detector_number[i] = static_cast<std::uint8_t>(extended >> (8 * i));
  }
}

std::int32_t LoginBlock::DetectorNumber() const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < detector_number.size(); ++i) value |= std::uint32_t{detector_number[i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

std::uint8_t LoginBlock::ComputeChecksum() const {
  const auto bytes = Bytes();
  unsigned sum = 0;
  for (std::size_t i = 0; i < kChecksumOffset; ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

std::array<std::uint8_t, LoginBlock::kSize> LoginBlock::Bytes() const {
  std::array<std::uint8_t, kSize> bytes{};
  // Relies on the header's static_asserts fixing size and offsets, so the struct's bytes are the
  // wire bytes.
  std::memcpy(bytes.data(), this, kSize);
  return bytes;
}

LoginBlock LoginBlock::FromBytes(const std::array<std::uint8_t, kSize>& bytes) {
  LoginBlock block;
  std::memcpy(&block, bytes.data(), kSize);
  return block;
}

}  // namespace orvan
