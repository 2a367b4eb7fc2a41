/*
 * Checks that ConvertRecord turns a StrikeRecord's two halves of 16-bit card words into
 * Zephrin_BoardData. The low byte of each first-port word becomes Channel1 and its bit 8 becomes
 * Marker. The low byte of each second-port word becomes Channel2, and every other bit is dropped.
 * ScriptedBridge replays the same word streams twice, so the station path (ReadCaptureWords, then
 * ConvertRecord) and the local path (ReadBoardData) can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "cardlib/board_conversion.h"
#include "common/card_registers.h"
#include "platform/pci/card_access.h"

namespace orvan::zephrin {
namespace {

// A bridge that serves a fixed word stream from each data port, as a card
// with a waiting capture does.
class ScriptedBridge final : public pci::Bridge {
 public:
  // Each Read16 pops one word from the front of a queue, so words come out in exactly the order
  // given.
  ScriptedBridge(std::vector<std::uint16_t> first, std::vector<std::uint16_t> second)
      : first_(first.begin(), first.end()), second_(second.begin(), second.end()) {}
  std::uint32_t Read32(std::uint32_t, std::uint32_t) override { return 0; }
  void Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) override {
    // Records the local base that the code under test programs into the bridge, with the enable
    // bit masked off, so Read16 can tell the ports apart by base plus offset.
    if (space == card::kBridgeSpace && offset == card::kLocalBaseRegister) base_ = value & ~card::kLocalSpaceEnable;
  }
  std::uint16_t Read16(std::uint32_t, std::uint32_t offset) override {
    // Every address other than the first data port draws from the second stream.
    auto& port = base_ + offset == card::kFirstDataPort ? first_ : second_;
    // Once a stream is used up, a read yields a fixed value instead of failing, so reading past
    // the capture shows up as a data mismatch.
    if (port.empty()) return 0xDEAD;
    const std::uint16_t word = port.front();
    port.pop_front();
    return word;
  }
  void Write16(std::uint32_t, std::uint32_t, std::uint16_t) override {}
  std::uint32_t SpaceSize(std::uint32_t) const override { return 16; }

 private:
  std::deque<std::uint16_t> first_;
  std::deque<std::uint16_t> second_;
  std::uint32_t base_ = 0;
};

struct WordCase {
  const char* label;
  std::uint16_t first_port_word;
  std::uint16_t second_port_word;
  unsigned char marker;
  int channel1;
  int channel2;
};

// In the first case, 0x01A5 has bit 8 set (marker 1) and low byte 0xA5 = 165, and 0xFF07 gives 7.
// In the third case, 0xFE80 has bits 9–15 set but bit 8 clear, so the marker is 0 and Channel1 is
// 0x80 = 128.
TEST(BoardConversion, WordsGiveMarkerAndChannels) {
  const WordCase cases[] = {
      {"marker set, sample 0xA5; GPS byte 0xFF ignored", 0x01A5, 0xFF07, 1, 165, 7},
      {"all zero", 0x0000, 0x0000, 0, 0, 0},
      {"bits 9-15 set but marker clear", 0xFE80, 0x00FF, 0, 128, 255},
      {"every bit set", 0xFFFF, 0xFFFF, 1, 255, 255},
  };
  for (const WordCase& c : cases) {
    StrikeRecord record;
    for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
      record.SetFirstPortWord(i, c.first_port_word);
      record.SetSecondPortWord(i, c.second_port_word);
    }
    Zephrin_BoardData board{};
    ConvertRecord(record, board);
    // Samples the first, a middle and the last index.
    for (std::size_t i : {std::size_t{0}, std::size_t{255}, std::size_t{511}}) {
      EXPECT_EQ(board.Marker[i], c.marker) << c.label << " at " << i;
      EXPECT_EQ(board.Channel1[i], c.channel1) << c.label << " at " << i;
      EXPECT_EQ(board.Channel2[i], c.channel2) << c.label << " at " << i;
    }
  }
}

TEST(BoardConversion, EachSampleComesFromItsOwnWord) {
  StrikeRecord record;
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    // The low byte follows i and the marker alternates with i's parity, so a shifted or swapped
    // sample would mismatch. The constant 0xAB high byte on the second port must never reach
    // Channel2.
    record.SetFirstPortWord(i, static_cast<std::uint16_t>((i & 0xFF) | ((i % 2) << 8)));
    record.SetSecondPortWord(i, static_cast<std::uint16_t>(((i * 3) & 0xFF) | 0xAB00));
  }
  Zephrin_BoardData board{};
  ConvertRecord(record, board);
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    ASSERT_EQ(board.Channel1[i], static_cast<int>(i & 0xFF)) << i;
    ASSERT_EQ(board.Marker[i], i % 2) << i;
    // Channel 2 is the byte at record offset 1024 + 2i.
    ASSERT_EQ(board.Channel2[i], record.bytes[1024 + 2 * i]) << i;
  }
}

TEST(BoardConversion, LocalReadAndStationRecordAreByteIdentical) {
  // A fixed seed keeps the random words reproducible.
  std::mt19937 random(7);
  std::vector<std::uint16_t> first(kWordsPerHalf);
  std::vector<std::uint16_t> second(kWordsPerHalf);
  for (auto& word : first) word = static_cast<std::uint16_t>(random());
  for (auto& word : second) word = static_cast<std::uint16_t>(random());

  // The station's read of the card into a StrikeRecord, converted as received...
  ScriptedBridge station_card(first, second);
  StrikeRecord record;
  pci::ReadCaptureWords(station_card, record);
  Zephrin_BoardData from_record;
  // The two results are prefilled with different bytes (0x5A here, 0xA5 below). Any byte, padding
  // included, that either path leaves unwritten then makes the memcmp fail.
  std::memset(&from_record, 0x5A, sizeof(from_record));
  ConvertRecord(record, from_record);

  // ...and the library's own read of the same card words.
  ScriptedBridge local_card(first, second);
  Zephrin_BoardData from_card;
  std::memset(&from_card, 0xA5, sizeof(from_card));
  ReadBoardData(local_card, from_card);

  EXPECT_EQ(std::memcmp(&from_record, &from_card, sizeof(Zephrin_BoardData)), 0);
  EXPECT_EQ(from_card.Channel1[0], first[0] & 0xFF);
  EXPECT_EQ(from_card.Channel2[511], second[511] & 0xFF);
}

}  // namespace
}  // namespace orvan::zephrin
