/*
 * Checks the byte layout of LoginBlock as seen through Bytes(). The password sits in bytes 0 to
 * 31, and byte 31 is always zero. The detector number fills bytes 32 to 35, little-endian and
 * sign-extended. FillChecksum writes byte 37, while byte 36 and bytes 38 to 63 stay zero.
 * FromBytes must read back what the setters and FillChecksum wrote.
 */
#include "station/uplink/login_block.h"

#include <gtest/gtest.h>

#include <string>

namespace orvan {
namespace {

// Each expected checksum is the low byte of the sum of the password bytes and the four number
// bytes. For -1 that is 4 × 0xFF = 0x3FC, giving 0xFC. For 0x8001 it is 0x01 + 0x80 + 0xFF + 0xFF
// = 0x27F, giving 0x7F. For "AB" it is 65 + 66 = 131.
TEST(LoginBlock, ChecksumAndDetectorNumberBytes) {
  struct Case {
    const char* label;
    const char* password;
    std::int16_t detector;
    std::array<std::uint8_t, 4> number_bytes;
    std::uint8_t checksum;
  } cases[] = {
      {"empty password, 258", "", 258, {0x02, 0x01, 0x00, 0x00}, 3},
      {"empty password, -1", "", -1, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFC},
      {"0x8001 sign-extended", "", static_cast<std::int16_t>(0x8001), {0x01, 0x80, 0xFF, 0xFF}, 0x7F},
      {"password counts", "AB", 0, {0, 0, 0, 0}, 'A' + 'B'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoginBlock block;
    block.SetPassword(c.password);
    block.SetDetectorNumber(c.detector);
    block.FillChecksum();
    const auto bytes = block.Bytes();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[32 + i], c.number_bytes[i]) << "byte " << 32 + i;
    EXPECT_EQ(bytes[37], c.checksum);
    EXPECT_EQ(block.DetectorNumber(), c.detector);
    EXPECT_EQ(bytes[36], 0);
    for (int i = 38; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  }
}

TEST(LoginBlock, PasswordFieldKeepsItsTerminatingZero) {
  LoginBlock block;
  const std::string thirty_one(31, 'p');
  block.SetPassword(thirty_one);
  auto bytes = block.Bytes();
  for (int i = 0; i < 31; ++i) EXPECT_EQ(bytes[i], 'p');
  EXPECT_EQ(bytes[31], 0);
  EXPECT_EQ(block.Password(), thirty_one);

  // Forty characters are cut to the 31 that fit ahead of the kept zero at byte 31.
  block.SetPassword(std::string(40, 'q'));
  EXPECT_EQ(block.Password(), std::string(31, 'q'));
  EXPECT_EQ(block.Bytes()[31], 0);

  // A shorter password leaves no tail of the longer one behind.
  block.SetPassword("ab");
  bytes = block.Bytes();
  EXPECT_EQ(block.Password(), "ab");
  for (int i = 2; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(LoginBlock, RoundTripsThroughBytes) {
  LoginBlock block;
  block.SetPassword("secret");
  block.SetDetectorNumber(-300);
  block.FillChecksum();
  const LoginBlock back = LoginBlock::FromBytes(block.Bytes());
  EXPECT_EQ(back.Password(), "secret");
  EXPECT_EQ(back.DetectorNumber(), -300);
  EXPECT_EQ(back.checksum, back.ComputeChecksum());
}

}  // namespace
}  // namespace orvan
