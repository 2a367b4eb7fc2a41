/*
 * BuildPositionMessage fills a fixed-size, zero-started message: the "@@Ha" header, the UTC date
 * and time of the fix, the position written twice, a fixed DOP, one six-byte channel entry per
 * satellite of a fixed sky, fixed receiver status fields, then the checksum and a CR LF ending.
 * Multi-byte fields are big-endian through PutBig16 and PutBig32. The only inputs are the fix's
 * time, position, height and variation, the last of which moves the signal strengths from message
 * to message.
 */
#include "sim/position_message.h"

#include <cstddef>

namespace orvan::sim {
namespace {

// Field positions of the 12-channel position/status message.
constexpr std::size_t kMonth = 4;
constexpr std::size_t kYear = 6;
constexpr std::size_t kHours = 8;
constexpr std::size_t kNanoseconds = 11;
constexpr std::size_t kLatitude = 15;
constexpr std::size_t kLongitude = 19;
constexpr std::size_t kHeightGps = 23;
constexpr std::size_t kHeightMsl = 27;
constexpr std::size_t kUnfilteredLatitude = 31;
constexpr std::size_t kDop = 53;
constexpr std::size_t kVisible = 55;
constexpr std::size_t kTracked = 56;
constexpr std::size_t kChannels = 57;
constexpr std::size_t kChannelSize = 6;
constexpr std::size_t kChannelCount = 12;
constexpr std::size_t kReceiverStatus = 129;
constexpr std::size_t kClockBias = 133;
constexpr std::size_t kOscillatorOffset = 135;
constexpr std::size_t kTemperature = 139;

constexpr std::uint16_t kStatusTracking = 0x08A2;   // bit 11 set: the channel tracks
constexpr std::uint16_t kStatusAcquiring = 0x0020;  // bit 11 clear
constexpr std::int32_t kGeoidSeparationCm = 2600;

// A sky of nine satellites in view, eight of them tracked.
struct SkySatellite {
  std::uint8_t id;
  std::uint8_t strength;  // typical signal strength
  bool tracked;
};
constexpr SkySatellite kSky[] = {
    {3, 48, true},  {6, 45, true},  {14, 50, true}, {17, 44, true}, {19, 47, true},
    {22, 42, true}, {24, 49, true}, {28, 40, true}, {31, 12, false},
};

// Big-endian: 0x1234 puts 0x12 at at and 0x34 at at+1.
void PutBig16(PositionMessage& m, std::size_t at, std::uint16_t v) {
  m[at] = static_cast<std::uint8_t>(v >> 8);
  m[at + 1] = static_cast<std::uint8_t>(v);
}

void PutBig32(PositionMessage& m, std::size_t at, std::uint32_t v) {
  PutBig16(m, at, static_cast<std::uint16_t>(v >> 16));
  PutBig16(m, at + 2, static_cast<std::uint16_t>(v));
}

// Negative values keep their two's-complement bits (-1 becomes FF FF FF FF); the last field is the
// height less the 2600 cm geoid separation, so 15000 cm gives 12400.
void PutPosition(PositionMessage& m, std::size_t at, const ReceiverFix& fix) {
  PutBig32(m, at, static_cast<std::uint32_t>(fix.latitude_mas));
  PutBig32(m, at + 4, static_cast<std::uint32_t>(fix.longitude_mas));
  PutBig32(m, at + 8, static_cast<std::uint32_t>(fix.height_cm));
  PutBig32(m, at + 12, static_cast<std::uint32_t>(fix.height_cm - kGeoidSeparationCm));
}

}  // namespace

std::uint8_t PositionMessageChecksum(const PositionMessage& message) {
  std::uint8_t sum = 0;
  // The two leading '@' bytes are left out; everything from 'H' up to the byte before the checksum
  // is XORed.
  for (std::size_t i = 2; i < kChecksumByte; ++i) sum ^= message[i];
  return sum;
}

PositionMessage BuildPositionMessage(const ReceiverFix& fix) {
  PositionMessage m{};
  m[0] = '@';
  m[1] = '@';
  m[2] = 'H';
  m[3] = 'a';

  std::tm utc{};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(fix.utc));
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 below.
  gmtime_r(&seconds, &utc);
  m[kMonth] = static_cast<std::uint8_t>(utc.tm_mon + 1);
  m[kMonth + 1] = static_cast<std::uint8_t>(utc.tm_mday);
  PutBig16(m, kYear, static_cast<std::uint16_t>(utc.tm_year + 1900));
  m[kHours] = static_cast<std::uint8_t>(utc.tm_hour);
  m[kHours + 1] = static_cast<std::uint8_t>(utc.tm_min);
  m[kHours + 2] = static_cast<std::uint8_t>(utc.tm_sec);
  // The part below one second: a time of 12:00:00.25 gives 250000000.
  PutBig32(m, kNanoseconds, static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(fix.utc - std::chrono::floor<std::chrono::seconds>(fix.utc))
          .count()));

  // Filtered and unfiltered position agree: the receiver holds a surveyed position.
  PutPosition(m, kLatitude, fix);
  PutPosition(m, kUnfilteredLatitude, fix);
  // Confirms that PutPosition's +8 and +12 offsets land on the two height fields.
  static_assert(kHeightGps == kLatitude + 8 && kHeightMsl == kLatitude + 12);
  PutBig16(m, kDop, 12);  // 1.2

  std::uint8_t tracked = 0;
  std::size_t k = 0;
  for (const SkySatellite& satellite : kSky) {
    const std::size_t at = kChannels + kChannelSize * k++;
    // Strength moves by up to 2 either way from message to message, as a real receiver's does.
    const int wobble = static_cast<int>((fix.variation >> (k % 16)) % 5) - 2;
    m[at] = satellite.id;
    m[at + 1] = 8;  // channel tracking mode
    m[at + 2] = static_cast<std::uint8_t>(satellite.strength + wobble);
    // A tracked satellite gets 40 plus its id (satellite 3 gives 43); an untracked one gets 0.
    m[at + 3] = static_cast<std::uint8_t>(satellite.tracked ? 40 + satellite.id : 0);  // ephemeris issue
    PutBig16(m, at + 4, satellite.tracked ? kStatusTracking : kStatusAcquiring);
    if (satellite.tracked) ++tracked;
  }
  static_assert(std::size(kSky) <= kChannelCount);
  // The channel table ends exactly where the receiver status starts; the three channels the sky
  // leaves unused stay zero.
  static_assert(kChannels + kChannelSize * kChannelCount == kReceiverStatus);
  m[kVisible] = static_cast<std::uint8_t>(std::size(kSky));
  m[kTracked] = tracked;

  PutBig16(m, kReceiverStatus, 0x8400);  // position hold, almanac complete
  // -12 is stored as its 16-bit two's complement, 0xFFF4.
  PutBig16(m, kClockBias, static_cast<std::uint16_t>(-12));
  PutBig32(m, kOscillatorOffset, 98250);
  PutBig16(m, kTemperature, 70);  // 35 degrees C in half degrees

  // Set once the fields it covers are in place.
  m[kChecksumByte] = PositionMessageChecksum(m);
  m[152] = '\r';
  m[153] = '\n';
  return m;
}

}  // namespace orvan::sim
