/*
 * Tests BuildPositionMessage and PositionMessageChecksum against binary messages recorded from a
 * receiver, kept as fixtures under ORVAN_FIXTURES/sim. Built messages are compared byte by byte
 * over the leading fields, checked for sign-preserving big-endian fields, and checked for which
 * channel bytes depend on the fix's variation value.
 */
#include "sim/position_message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sim_test_support.h"

namespace orvan::sim {
namespace {

// A missing or short file leaves the rest of the message zero, and copy_n is bounded by the
// smaller size so a longer file cannot overrun; the size mismatch is still reported.
PositionMessage ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVAN_FIXTURES) + "/sim/" + name, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  PositionMessage message{};
  EXPECT_EQ(bytes.size(), message.size()) << name;
  std::copy_n(bytes.begin(), std::min(bytes.size(), message.size()), message.begin());
  return message;
}

TEST(PositionMessage, ChecksumAgreesWithARealReceiver) {
  const struct {
    const char* file;
    std::uint8_t checksum;
  } cases[] = {{"ha_1.bin", 0x49}, {"ha_4.bin", 0x9b}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const PositionMessage real = ReadFixture(c.file);
    // Both the checksum stored in the recording and the one computed from its bytes must equal the
    // known value.
    EXPECT_EQ(real[kChecksumByte], c.checksum);
    EXPECT_EQ(PositionMessageChecksum(real), c.checksum);
  }
}

TEST(PositionMessage, ReproducesARealReceiversMessageFromItsFix) {
  // ha_1.bin: 01/21/2026 07:33:29.000336301, 190477129 / 24720144 mas, 5591 cm.
  const PositionMessage real = ReadFixture("ha_1.bin");
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 21;
  when.tm_hour = 7;
  when.tm_min = 33;
  when.tm_sec = 29;
  ReceiverFix fix;
  // timegm reads the fields as UTC, and the nanoseconds are added after conversion because std::tm
  // has no field below seconds.
  fix.utc = std::chrono::system_clock::from_time_t(timegm(&when)) + std::chrono::nanoseconds(336301);
  fix.latitude_mas = 190477129;
  fix.longitude_mas = 24720144;
  fix.height_cm = 5591;
  const PositionMessage built = BuildPositionMessage(fix);

  // Identifier, date, time with nanoseconds, position and height sit where the real receiver puts them.
  for (std::size_t i = 0; i <= 26; ++i) EXPECT_EQ(built[i], real[i]) << "byte " << i;
  // Every channel record: byte 1 is the tracking mode (8) when a satellite is assigned.
  for (std::size_t k = 0; k < 12; ++k) {
    // The 12 channel records are 6 bytes each from byte 57, so channel 12 starts at 57 + 66 = 123;
    // a channel whose first byte is zero is skipped, and each other one is compared with the
    // recording's first channel.
    const std::size_t at = 57 + 6 * k;
    if (built[at] != 0) {
      EXPECT_EQ(built[at + 1], real[57 + 1]) << "channel " << k + 1;
    }
  }
  EXPECT_EQ(built[152], real[152]);
  EXPECT_EQ(built[153], real[153]);
  // The message must carry its own checksum in the checksum byte.
  EXPECT_EQ(built[kChecksumByte], PositionMessageChecksum(built));
}

// Latitudes of ±324000000, longitudes of ±648000000 and a negative height must come back unchanged
// when the big-endian fields at bytes 15, 19 and 23 are read as signed.
TEST(PositionMessage, ExtremeFixesKeepTheirSigns) {
  const struct {
    const char* label;
    std::int32_t latitude, longitude, height;
  } cases[] = {
      {"south-west, below the ellipsoid", -324000000, -648000000, -50000},
      {"north-east", 324000000, 648000000, 884800},
      {"origin", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReceiverFix fix;
    fix.utc = testing::FixedUtc();
    fix.latitude_mas = c.latitude;
    fix.longitude_mas = c.longitude;
    fix.height_cm = c.height;
    const PositionMessage m = BuildPositionMessage(fix);
    EXPECT_EQ(static_cast<std::int32_t>(testing::Big32(m, 15)), c.latitude);
    EXPECT_EQ(static_cast<std::int32_t>(testing::Big32(m, 19)), c.longitude);
    EXPECT_EQ(static_cast<std::int32_t>(testing::Big32(m, 23)), c.height);
    EXPECT_EQ(m[kChecksumByte], PositionMessageChecksum(m));
  }
}

TEST(PositionMessage, SignalStrengthsVaryButTrackingDoesNot) {
  ReceiverFix fix;
  fix.utc = testing::FixedUtc();
  // Only variation changes between the two builds.
  fix.variation = 0;
  const PositionMessage one = BuildPositionMessage(fix);
  fix.variation = 0xDEADBEEF;
  const PositionMessage two = BuildPositionMessage(fix);
  bool strengths_differ = false;
  for (std::size_t k = 0; k < 12; ++k) {
    const std::size_t at = 57 + 6 * k;
    strengths_differ |= one[at + 2] != two[at + 2];
    // Bytes 4 and 5 of every record must match in both builds, while byte 2 must differ in at
    // least one channel.
    EXPECT_EQ(testing::Big16(one, at + 4), testing::Big16(two, at + 4));
  }
  EXPECT_TRUE(strengths_differ);
}

}  // namespace
}  // namespace orvan::sim
