/*
 * BuildCapture seeds one random stream from the settings' seed and the serial number, then fills a
 * record in three steps: waveforms, GPS block, stamp. The variation given to the GPS block is the
 * next number drawn after the waveforms, so it too depends on the seed, the serial and the kind.
 * The stamp comes last because FillWaveforms writes whole second-channel words with a zero high
 * byte, which would wipe stamp bytes written before it.
 */
#include "sim/capture_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/position_message.h"
#include "sim/split_mix.h"

namespace orvan::sim {
namespace {

constexpr int kMidLevel = 128;
constexpr std::uint16_t kMarkerBit = 0x0100;
constexpr std::size_t kDetectorNumberByte = 155;

// Rounds to the nearest whole level and clamps it: 300.4 becomes 255, and -2 becomes 0.
std::uint8_t Sample(double level) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(level)), 0, 255));
}

// Channel samples of one capture: the two field components of a strike, a
// decaying oscillation starting at the trigger sample, a quarter period
// apart; a forced capture holds the background noise only.
void FillWaveforms(StrikeRecord& record, SplitMix64& random, TriggerKind kind) {
  const bool strike = kind == TriggerKind::Spontaneous;
  const int trigger_at = random.Between(96, 160);
  // A forced capture gets amplitude 0, so the envelope stays 0 and only the noise of up to 3
  // around 128 remains.
  const double amplitude = strike ? random.Between(60, 125) : 0.0;
  const double ratio = random.Between(40, 100) / 100.0;  // second channel against the first
  const double period = random.Between(12, 40);          // samples
  const double decay = random.Between(30, 120);          // samples
  const double phase = random.NextUnit() * 2 * std::numbers::pi;
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    double one = kMidLevel + random.Between(-3, 3);
    double two = kMidLevel + random.Between(-3, 3);
    // Samples before the trigger are negative here and hold noise only.
    const int since = static_cast<int>(i) - trigger_at;
    if (since >= 0) {
      // With amplitude 100 and decay 50, the envelope 50 samples after the trigger is 100·e^-1,
      // about 36.8.
      const double envelope = amplitude * std::exp(-since / decay);
      const double angle = 2 * std::numbers::pi * since / period + phase;
      one += envelope * std::sin(angle);
      // Sine and cosine of one angle put the second channel a quarter period from the first,
      // scaled by ratio.
      two += envelope * ratio * std::cos(angle);
    }
    const std::uint8_t first = Sample(one);
    // first is promoted to int, so the difference is signed: a sample of 180 is 52 away and
    // carries the marker (word 0x01B4), while 176 is exactly 48 away and does not.
    const bool marked = std::abs(first - kMidLevel) > kMarkerLevel;
    record.SetFirstPortWord(i, static_cast<std::uint16_t>(first | (marked ? kMarkerBit : 0)));
    record.SetSecondPortWord(i, Sample(two));  // high bytes: GPS block and stamp, filled below
  }
}

void FillGpsBlock(StrikeRecord& record, const SimulatedCardSettings& settings, std::uint32_t variation,
                  std::chrono::system_clock::time_point utc) {
  ReceiverFix fix;
  fix.utc = utc;
  fix.latitude_mas = settings.latitude_mas;
  fix.longitude_mas = settings.longitude_mas;
  fix.height_cm = settings.height_cm;
  fix.variation = variation;
  PositionMessage message = BuildPositionMessage(fix);
  // XOR with a nonzero byte always changes the checksum, so it never matches the message.
  if (settings.bad_checksum) message[kChecksumByte] ^= 0x5A;
  for (std::size_t i = 0; i < message.size(); ++i) record.SetGpsBlockByte(i, message[i]);
  const auto number = static_cast<std::uint16_t>(settings.detector_number);
  // Big-endian after the message copy: detector 1234 (0x04D2) puts 0x04 at byte 155 and 0xD2 at
  // byte 156.
  record.SetGpsBlockByte(kDetectorNumberByte, static_cast<std::uint8_t>(number >> 8));
  record.SetGpsBlockByte(kDetectorNumberByte + 1, static_cast<std::uint8_t>(number));
}

}  // namespace

StrikeRecord BuildCapture(const SimulatedCardSettings& settings, std::uint32_t serial, TriggerKind kind,
                          std::chrono::system_clock::time_point utc) {
  StrikeRecord record;
  // The seed fills the high 32 bits and the serial the low bits, so each serial of one seed gives
  // its own repeatable stream.
  SplitMix64 random((static_cast<std::uint64_t>(settings.seed) << 32) ^ serial ^ 0x5157'0000'0000'0000ull);
  FillWaveforms(record, random, kind);
  FillGpsBlock(record, settings, static_cast<std::uint32_t>(random.Next()), utc);
  StampCapture(record, serial, kind);
  return record;
}

}  // namespace orvan::sim
