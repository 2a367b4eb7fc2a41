/*
 * Tests DecodeGps on StrikeRecords built byte by byte in the GPS block. The block checksum is the
 * XOR of bytes 2 to 150, stored in byte 151, and a failed checksum clears only valid. Multi-byte
 * fields are big-endian, with signed 32-bit latitude at 15, longitude at 19 and height at 23,
 * twelve 6-byte channel entries from 57 with strength at +2 and status at +4, and a signed 16-bit
 * detector number at 155. Recorded receiver messages are decoded as well.
 */
#include "station/card/gps_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace orvan {
namespace {

// A record whose GPS block holds the given bytes at the given block positions
// and a correct checksum.
StrikeRecord RecordWithBlock(const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& fields) {
  StrikeRecord record;
  for (const auto& [at, bytes] : fields) {
    for (std::size_t i = 0; i < bytes.size(); ++i) record.SetGpsBlockByte(at + i, bytes[i]);
  }
  std::uint8_t checksum = 0;
  // The checksum is computed after the fields are placed, so every record built here is valid
  // unless a test changes a covered byte afterwards.
  for (std::size_t i = 2; i <= 150; ++i) checksum ^= record.GpsBlockByte(i);
  record.SetGpsBlockByte(151, checksum);
  return record;
}

TEST(DecodeGps, FieldVectors) {
  // Worked values: 0xF8CFCA40 is the two's complement of 0x073035C0 (120600000), 0xFFFFFE0C is
  // -500, and 0x07D9 is 2009. Channel 12 starts at 57 + 66. Status 0x0800 sets only bit 11 and
  // tracks, while 0xF7FF clears only bit 11 and does not.
  const StrikeRecord record = RecordWithBlock({
      {4, {12, 31}},                     // month, day
      {6, {0x07, 0xD9}},                 // year 2009
      {8, {23, 59, 58}},                 // time
      {15, {0xF8, 0xCF, 0xCA, 0x40}},    // latitude -120,600,000
      {19, {0, 0, 0, 0}},                // longitude 0
      {23, {0xFF, 0xFF, 0xFE, 0x0C}},    // height -500 cm
      {55, {9, 4}},                      // visible, tracked
      {57 + 2, {150}},                   // channel 1 strength
      {57 + 4, {0x08, 0x00}},            // channel 1 tracking
      {57 + 6 * 11 + 2, {77}},           // channel 12 strength
      {57 + 6 * 11 + 4, {0xF7, 0xFF}},   // channel 12: every bit but 11
      {155, {0xFF, 0xFF}},               // detector -1
  });
  const GpsStatus s = DecodeGps(record);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.month, 12);
  EXPECT_EQ(s.day, 31);
  EXPECT_EQ(s.year, 2009);
  EXPECT_EQ(s.hour, 23);
  EXPECT_EQ(s.minute, 59);
  EXPECT_EQ(s.second, 58);
  EXPECT_EQ(s.latitude_hemisphere, 'S');
  EXPECT_EQ(s.latitude_mas, 120600000u);
  EXPECT_EQ(s.longitude_hemisphere, 'E');
  EXPECT_EQ(s.longitude_mas, 0u);
  EXPECT_EQ(s.height_cm, -500);
  EXPECT_EQ(s.satellites_visible, 9);
  EXPECT_EQ(s.satellites_tracked, 4);
  EXPECT_EQ(s.channels[0].signal_strength, 150);
  EXPECT_TRUE(s.channels[0].IsTracking());
  EXPECT_EQ(s.channels[11].signal_strength, 77);
  EXPECT_EQ(s.channels[11].status, 0xF7FF);
  EXPECT_FALSE(s.channels[11].IsTracking());
  EXPECT_EQ(s.detector_number, -1);
}

TEST(DecodeGps, ZeroPositionIsNorthAndEast) {
  const GpsStatus s = DecodeGps(RecordWithBlock({}));
  EXPECT_EQ(s.latitude_hemisphere, 'N');
  EXPECT_EQ(s.latitude_mas, 0u);
  EXPECT_EQ(s.longitude_hemisphere, 'E');
}

TEST(DecodeGps, MostNegativeCoordinateKeepsItsMagnitude) {
  // 0x80000000 is the most negative 32-bit value, and its magnitude 2^31 still fits the unsigned
  // result.
  const GpsStatus s = DecodeGps(RecordWithBlock({{19, {0x80, 0, 0, 0}}}));
  EXPECT_EQ(s.longitude_hemisphere, 'W');
  EXPECT_EQ(s.longitude_mas, 0x80000000u);
}

TEST(DecodeGps, DetectorNumberIsSignedBigEndian) {
  EXPECT_EQ(DecodeGps(RecordWithBlock({{155, {0x01, 0x02}}})).detector_number, 258);
  // 0x0102 is 258, and 0x8001 read as a signed 16-bit number is -32767.
  EXPECT_EQ(DecodeGps(RecordWithBlock({{155, {0x80, 0x01}}})).detector_number, -32767);
}

TEST(DecodeGps, ChecksumCoversBlockBytesTwoToOneFiftyOne) {
  const StrikeRecord good = RecordWithBlock({{4, {1, 2, 3}}, {100, {0x55}}});
  ASSERT_TRUE(DecodeGps(good).valid);
  // Each block byte is flipped with 0x21 in turn. Bytes 2 to 151, the checksum byte included, must
  // break validity, while bytes 0, 1 and those after 151, such as the detector number at 155, must
  // not.
  for (std::size_t i = 0; i < kGpsBlockSize; ++i) {
    StrikeRecord changed = good;
    changed.SetGpsBlockByte(i, static_cast<std::uint8_t>(changed.GpsBlockByte(i) ^ 0x21));
    const bool covered = i >= 2 && i <= 151;
    EXPECT_EQ(DecodeGps(changed).valid, !covered) << "block byte " << i;
  }
}

TEST(DecodeGps, FieldsAreDecodedWhateverTheChecksum) {
  StrikeRecord record = RecordWithBlock({{6, {0x07, 0xEA}}, {155, {0x00, 0x2A}}});
  // Flipping one bit of the checksum makes it wrong, yet 0x07EA still decodes as 2026 and 0x002A
  // as 42.
  record.SetGpsBlockByte(151, static_cast<std::uint8_t>(record.GpsBlockByte(151) ^ 1));
  const GpsStatus s = DecodeGps(record);
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(s.year, 2026);
  EXPECT_EQ(s.detector_number, 42);
}

// The five recorded receiver messages of tests/fixtures/gps, placed in a
// record as the card carries them.
struct RecordedMessage {
  const char* file;
  std::uint8_t second;
  // Expected strengths for the used channels, in the order of the indices 0, 1, 2, 3, 5, 6, 7
  // below.
  std::vector<int> strengths;  // channels 1-4, 6-8
};

class RecordedMessages : public ::testing::TestWithParam<RecordedMessage> {};

TEST_P(RecordedMessages, DecodeAsTheReceiverReported) {
  const RecordedMessage& expected = GetParam();
  // ORVAN_FIXTURES is the fixture directory given at build time, and the file is read in binary so
  // no bytes are translated.
  std::ifstream in(std::string(ORVAN_FIXTURES) + "/gps/" + expected.file, std::ios::binary);
  const std::vector<std::uint8_t> message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must be exactly one message long, and it is copied from block byte 0 onward with no
  // checksum recomputed.
  ASSERT_EQ(message.size(), kGpsMessageSize);

  StrikeRecord record;
  for (std::size_t i = 0; i < message.size(); ++i) record.SetGpsBlockByte(i, message[i]);
  const GpsStatus s = DecodeGps(record);

  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.month, 1);
  EXPECT_EQ(s.day, 21);
  EXPECT_EQ(s.year, 2026);
  EXPECT_EQ(s.hour, 7);
  EXPECT_EQ(s.minute, 33);
  EXPECT_EQ(s.second, expected.second);
  EXPECT_EQ(s.latitude_hemisphere, 'N');
  EXPECT_EQ(s.latitude_mas, 190477129u);
  EXPECT_EQ(s.longitude_hemisphere, 'E');
  EXPECT_EQ(s.longitude_mas, 24720144u);
  EXPECT_EQ(s.height_cm, 5591);
  EXPECT_EQ(s.satellites_visible, 7);
  EXPECT_EQ(s.satellites_tracked, 7);
  const std::vector<std::size_t> used = {0, 1, 2, 3, 5, 6, 7};
  for (std::size_t n = 0; n < used.size(); ++n) {
    EXPECT_EQ(s.channels[used[n]].signal_strength, expected.strengths[n]) << "channel " << used[n] + 1;
    EXPECT_EQ(s.channels[used[n]].status, 0x08A0);
  }
  // Channels 5 and 9 to 12 are unused in every recording, with no tracking bit and zero strength.
  for (std::size_t empty : {4, 8, 9, 10, 11}) {
    EXPECT_FALSE(s.channels[empty].IsTracking()) << "channel " << empty + 1;
    EXPECT_EQ(s.channels[empty].signal_strength, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecordedMessages,
                         ::testing::Values(RecordedMessage{"ha_1.bin", 29, {49, 46, 47, 45, 50, 49, 49}},
                                           RecordedMessage{"ha_2.bin", 30, {47, 46, 47, 46, 51, 48, 49}},
                                           RecordedMessage{"ha_3.bin", 31, {47, 46, 47, 46, 50, 46, 50}},
                                           RecordedMessage{"ha_4.bin", 32, {46, 47, 45, 45, 49, 48, 50}},
                                           RecordedMessage{"ha_5.bin", 33, {47, 46, 46, 47, 52, 49, 49}}));

}  // namespace
}  // namespace orvan
