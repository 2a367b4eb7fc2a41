#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvan {

// The 64 bytes a station sends first on every central processor connection:
// the server's password and the station's detector number.
struct LoginBlock {
  static constexpr std::size_t kSize = 64;
  static constexpr std::size_t kPasswordField = 32;
  // The field keeps a terminating zero.
  static constexpr std::size_t kMaxPasswordLength = kPasswordField - 1;
  static constexpr std::size_t kChecksumOffset = 37;

  std::array<char, kPasswordField> password{};          // zero-terminated, rest zero
  std::array<std::uint8_t, 4> detector_number{};        // signed 32-bit little-endian
  std::uint8_t zero = 0;
  std::uint8_t checksum = 0;                            // sum of bytes 0..36 modulo 256
  std::array<std::uint8_t, 26> reserved{};

  // Zero-fills the field and copies at most 31 characters.
  void SetPassword(std::string_view text);
  // The text before the first zero byte of the field.
  std::string Password() const;
  // Stored sign-extended: 0x8001 becomes 01 80 FF FF.
  void SetDetectorNumber(std::int16_t number);
  std::int32_t DetectorNumber() const;

  std::uint8_t ComputeChecksum() const;
  void FillChecksum() { checksum = ComputeChecksum(); }

  std::array<std::uint8_t, kSize> Bytes() const;
  static LoginBlock FromBytes(const std::array<std::uint8_t, kSize>& bytes);
};

static_assert(sizeof(LoginBlock) == LoginBlock::kSize, "LoginBlock is a wire format");
static_assert(offsetof(LoginBlock, password) == 0);
static_assert(offsetof(LoginBlock, detector_number) == 32);
static_assert(offsetof(LoginBlock, zero) == 36);
static_assert(offsetof(LoginBlock, checksum) == LoginBlock::kChecksumOffset);
static_assert(offsetof(LoginBlock, reserved) == 38);

}  // namespace orvan
