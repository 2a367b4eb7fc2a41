#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvan {

inline constexpr std::size_t kStrikeRecordSize = 2048;
inline constexpr std::size_t kWordsPerHalf = 512;
inline constexpr std::size_t kSecondHalfOffset = kWordsPerHalf * 2;

// The GPS block: block byte i is record byte 1045 + 2i (high bytes of
// second-half words 10 to 166).
inline constexpr std::size_t kGpsBlockOffset = 1045;
inline constexpr std::size_t kGpsBlockSize = 157;
inline constexpr std::size_t kGpsMessageSize = 154;

// One capture of the card exactly as read: 512 little-endian words from the
// first data port, then 512 from the second. Sent on the wire unchanged.
struct StrikeRecord {
  std::array<std::uint8_t, kStrikeRecordSize> bytes{};

  std::uint16_t FirstPortWord(std::size_t i) const { return Word(2 * i); }
  std::uint16_t SecondPortWord(std::size_t i) const { return Word(kSecondHalfOffset + 2 * i); }
  void SetFirstPortWord(std::size_t i, std::uint16_t w) { SetWord(2 * i, w); }
  void SetSecondPortWord(std::size_t i, std::uint16_t w) { SetWord(kSecondHalfOffset + 2 * i, w); }

  std::uint8_t GpsBlockByte(std::size_t i) const { return bytes[kGpsBlockOffset + 2 * i]; }
  void SetGpsBlockByte(std::size_t i, std::uint8_t b) { bytes[kGpsBlockOffset + 2 * i] = b; }

  friend bool operator==(const StrikeRecord&, const StrikeRecord&) = default;

 private:
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void SetWord(std::size_t at, std::uint16_t w) {
    bytes[at] = static_cast<std::uint8_t>(w & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(w >> 8);
  }
};

static_assert(sizeof(StrikeRecord) == kStrikeRecordSize, "StrikeRecord is a wire format");
static_assert(kGpsBlockOffset + 2 * (kGpsBlockSize - 1) == 1357, "GPS block ends at byte 1357");

}  // namespace orvan
