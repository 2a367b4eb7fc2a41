/*
 * Drives the card access helpers through a recording Bridge and checks the exact sequence of 32-
 * and 16-bit accesses they make. Every local 16-bit access is preceded by a write to space 0,
 * offset 0x14, with bit 0 set, which points the base register at the window holding the address.
 * The tests pin that base decoding, the read-modify-write of the control register's latch bit, the
 * order of capture reads across two ports, and the sense of the two control status bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/card_registers.h"
#include "platform/pci/bridge.h"
#include "platform/pci/card_access.h"

namespace orvan::pci {
namespace {

// Records every access; control reads return a settable value, card reads a counter.
class RecordingBridge final : public Bridge {
 public:
  // card_window is what SpaceSize reports for the card space; every other space reports 128.
  explicit RecordingBridge(std::uint32_t card_window) : card_window_(card_window) {}

  std::uint32_t Read32(std::uint32_t space, std::uint32_t offset) override {
    // Every 32-bit read returns control, whatever the space or offset, so the control register
    // reads back the last value written to it.
    Log("R32", space, offset, control);
    return control;
  }
  void Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) override {
    Log("W32", space, offset, value);
    // Only writes to the control register change control; writes to the base register are just
    // logged.
    if (space == card::kBridgeSpace && offset == card::kControlRegister) control = value;
  }
  std::uint16_t Read16(std::uint32_t space, std::uint32_t offset) override {
    Log("R16", space, offset, next_word);
    // Each 16-bit read returns the counter and then increments it, so the log shows which read
    // produced which word.
    return next_word++;
  }
  void Write16(std::uint32_t space, std::uint32_t offset, std::uint16_t value) override {
    Log("W16", space, offset, value);
  }
  std::uint32_t SpaceSize(std::uint32_t space) const override {
    return space == card::kCardSpace ? card_window_ : 128;
  }

  std::vector<std::string> log;
  std::uint32_t control = 0;
  std::uint16_t next_word = 0;

 private:
  void Log(const char* op, std::uint32_t space, std::uint32_t offset, std::uint32_t value) {
    char line[64];
    // The space is logged in decimal and the offset and value in hex. For example, "W16 2 0x4 0x7"
    // is a 16-bit write of 7 at offset 4 of space 2.
    std::snprintf(line, sizeof line, "%s %u 0x%x 0x%x", op, space, offset, value);
    log.emplace_back(line);
  }
  std::uint32_t card_window_;
};

struct LocalAccessCase {
  const char* label;
  std::uint32_t window;
  std::uint32_t card_address;
  const char* base_write;
  const char* access;
};

// The base is the address rounded down to a multiple of the window, with bit 0 set, and the access
// goes to the remainder. For example, 0x12 in a 16-byte window gives base 0x10|1 = 0x11 and offset
// 0x2. A window of 0 puts the base at the address itself, 0x2|1 = 0x3, with offset 0.
TEST(LocalAccess, PointsTheBaseRegisterAtTheWindowHoldingTheAddress) {
  const LocalAccessCase cases[] = {
      {"first port in a 16-byte window", 16, 0x0, "W32 0 0x14 0x1", "W16 2 0x0 0x7"},
      {"start port in a 16-byte window", 16, 0x4, "W32 0 0x14 0x1", "W16 2 0x4 0x7"},
      {"address in the second window", 16, 0x12, "W32 0 0x14 0x11", "W16 2 0x2 0x7"},
      {"start port beyond a 4-byte window", 4, 0x4, "W32 0 0x14 0x5", "W16 2 0x0 0x7"},
      {"window size unknown (0)", 0, 0x2, "W32 0 0x14 0x3", "W16 2 0x0 0x7"},
  };
  for (const LocalAccessCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingBridge bridge(c.window);
    WriteLocal16(bridge, c.card_address, 7);
    EXPECT_EQ(bridge.log, (std::vector<std::string>{c.base_write, c.access}));
  }
}

TEST(LocalAccess, ReadGoesThroughTheSameBaseDecoding) {
  RecordingBridge bridge(16);
  bridge.next_word = 0xBEEF;
  // 0x22 in a 16-byte window decodes to base 0x21 and offset 0x2, the same as for a write.
  EXPECT_EQ(ReadLocal16(bridge, 0x22), 0xBEEF);
  EXPECT_EQ(bridge.log, (std::vector<std::string>{"W32 0 0x14 0x21", "R16 2 0x2 0xbeef"}));
}

// The latch bit is 0x100. The sequence clears it, writes the value to local address 0, then sets
// it again. Each change starts from a fresh read of control, so all other bits come back as they
// were. With control 0, the final write still sets the bit, giving 0x100.
TEST(CardAccess, RearmSequenceTouchesOnlyTheLatchBit) {
  RecordingBridge bridge(16);
  bridge.control = 0xFFFFFFFFu;
  RunRearmSequence(bridge, 0x00FF);
  EXPECT_EQ(bridge.log, (std::vector<std::string>{"R32 0 0x50 0xffffffff", "W32 0 0x50 0xfffffeff",
                                                  "W32 0 0x14 0x1", "W16 2 0x0 0xff", "R32 0 0x50 0xfffffeff",
                                                  "W32 0 0x50 0xffffffff"}));
  bridge.log.clear();
  bridge.control = 0;
  RunRearmSequence(bridge, 0);
  EXPECT_EQ(bridge.log, (std::vector<std::string>{"R32 0 0x50 0x0", "W32 0 0x50 0x0", "W32 0 0x14 0x1",
                                                  "W16 2 0x0 0x0", "R32 0 0x50 0x0", "W32 0 0x50 0x100"}));
}

TEST(CardAccess, CaptureReadTakesAllOfTheFirstPortBeforeTheSecond) {
  RecordingBridge bridge(16);
  bridge.next_word = 0x0100;
  StrikeRecord record;
  ReadCaptureWords(bridge, record);
  // Each read adds two log entries, its base write and the read itself. Entry 2*511+1 is the last
  // read from offset 0 (0x100 + 511 = 0x2ff), and the next read goes to offset 2, so the port
  // switches after 512 reads and stream word 512 is 0x300.
  ASSERT_EQ(bridge.log.size(), 2 * 2 * kWordsPerHalf);
  EXPECT_EQ(bridge.log[2 * 511 + 1], "R16 2 0x0 0x2ff");
  EXPECT_EQ(bridge.log[2 * 512 + 1], "R16 2 0x2 0x300");
  // Word i of the stream lands at bytes 2i (low) and 2i+1 (high).
  EXPECT_EQ(record.bytes[0], 0x00);
  EXPECT_EQ(record.bytes[1], 0x01);
  EXPECT_EQ(record.bytes[1024], 0x00);
  EXPECT_EQ(record.bytes[1025], 0x03);
  // SecondPortWord(511) is stream word 512 + 511 = 1023, and 0x100 + 1023 = 0x4FF.
  EXPECT_EQ(record.SecondPortWord(511), 0x04FF);
}

TEST(CardAccess, ForceTriggerAndStartWriteZeroToTheirPorts) {
  RecordingBridge bridge(16);
  // The force trigger goes to card offset 2 and the start to offset 4. Each writes 0, after its
  // own base write of 0x1.
  WriteForceTrigger(bridge);
  WriteStart(bridge);
  EXPECT_EQ(bridge.log,
            (std::vector<std::string>{"W32 0 0x14 0x1", "W16 2 0x2 0x0", "W32 0 0x14 0x1", "W16 2 0x4 0x0"}));
}

TEST(CardAccess, ControlBitsReadAsTheCardReportsThem) {
  RecordingBridge bridge(16);
  // Both bits read active low. With the two bits set, neither function is true; with only those
  // two cleared, both are.
  bridge.control = card::kCaptureReadyBit | card::kTimestampOptionBit;
  EXPECT_FALSE(IsCaptureWaiting(bridge));
  EXPECT_FALSE(HasTimestampOption(bridge));
  bridge.control = ~(card::kCaptureReadyBit | card::kTimestampOptionBit);
  EXPECT_TRUE(IsCaptureWaiting(bridge));
  EXPECT_TRUE(HasTimestampOption(bridge));
}

}  // namespace
}  // namespace orvan::pci
