/*
 * Exercises SimulatedCard through the pci helpers, covering the control register, the rearm
 * handshake, local window decoding, capture contents, the spontaneous strike schedule, the GPS
 * block and the access trace. Each test edits settings_ and then calls Open. Open builds a card
 * from the settings and the manual clock as they stand at that moment, with FixedUtc as the time
 * source. Time moves only when a test sets or advances clock_, and the card's triggers and
 * schedule are checked against it. BuildCapture serves as the reference: a capture read off the
 * card must equal the one it builds for the same settings, serial and trigger kind.
 */
#include "sim/simulated_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/card_registers.h"
#include "platform/pci/card_access.h"
#include "sim/capture_builder.h"
#include "sim/capture_stamp.h"
#include "sim/position_message.h"
#include "sim_test_support.h"

namespace orvan::sim {
namespace {

using testing::FixedUtc;
using testing::TempFolder;

class SimulatedCardTest : public ::testing::Test {
 protected:
  // Builds a new card from the current settings_ and clock_, with the UTC source pinned to
  // FixedUtc so GPS timestamps are reproducible; SystemClockStampsTheMomentOfTheCapture constructs
  // one without it.
  std::unique_ptr<SimulatedCard> Open() {
    return std::make_unique<SimulatedCard>(settings_, clock_, [] { return FixedUtc(); });
  }
  // The station's capture handling: read the whole capture, then re-arm.
  static StrikeRecord ReadAndRearm(pci::Bridge& card, std::uint16_t squelch = 0) {
    StrikeRecord record;
    // The read comes before the rearm because the capture is held only until the rearm releases
    // it, as CaptureIsHeldUntilRearmAndLaterStrikesAreLost shows.
    pci::ReadCaptureWords(card, record);
    // The squelch is 0 unless a test passes one; the rearm sequence latches it into the card, as
    // RearmChangesOnlyTheLatchBitAndTakesTheSquelch traces.
    pci::RunRearmSequence(card, squelch);
    return record;
  }
  // Moves the clock to the card's next spontaneous strike.
  void AdvanceToNextStrike(const SimulatedCard& card) {
    // Fails when no strike is scheduled, for example before the start write, as
    // SpontaneousStrikesFollowTheClockFromTheStartWrite shows.
    ASSERT_TRUE(card.next_strike_ms().has_value());
    // Lands exactly on the due tick; one millisecond earlier fires nothing, so this is the
    // smallest step that triggers the strike.
    clock_.Set(*card.next_strike_ms());
  }

  SimulatedCardSettings settings_;
  // Starts at 1000 ms rather than 0; tests that need a tick wrap set the clock explicitly.
  ManualTickClock clock_{1000};
};

TEST_F(SimulatedCardTest, ControlRegisterReportsCaptureAndTimestampOption) {
  struct Case {
    const char* label;
    bool timestamp_option;
    bool force;
    bool capture_waiting;
  };
  // Both bits are active low: a waiting capture clears kCaptureReadyBit and an installed option
  // clears kTimestampOptionBit, so the raw bits are checked against the inverse of the helper
  // results.
  const Case cases[] = {
      {"armed, option installed", true, false, false},
      {"capture waiting, option installed", true, true, true},
      {"armed, no option", false, false, false},
      {"capture waiting, no option", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    settings_.timestamp_option = c.timestamp_option;
    auto card = Open();
    // Only a forced trigger can make a capture wait here, since no start write is made and so no
    // spontaneous strike can fire.
    if (c.force) pci::WriteForceTrigger(*card);
    EXPECT_EQ(pci::IsCaptureWaiting(*card), c.capture_waiting);
    EXPECT_EQ(pci::HasTimestampOption(*card), c.timestamp_option);
    const std::uint32_t control = pci::ReadControl(*card);
    EXPECT_EQ((control & card::kCaptureReadyBit) == 0, c.capture_waiting);
    EXPECT_EQ((control & card::kTimestampOptionBit) == 0, c.timestamp_option);
  }
}

TEST_F(SimulatedCardTest, ControlRegisterKeepsWrittenBitsButNotItsInputs) {
  auto card = Open();
  // Sets the option bit on purpose, i.e. claims the option is absent, to show the card overrides
  // that input.
  card->Write32(card::kBridgeSpace, card::kControlRegister, 0x12345600u | card::kTimestampOptionBit);
  const std::uint32_t control = pci::ReadControl(*card);
  // Inputs read what the card reports: armed (bit 2 set) and the option installed (bit 5 clear).
  EXPECT_EQ(control, (0x12345600u & ~card::kTimestampOptionBit) | card::kCaptureReadyBit);
  // Writing zero leaves only what the card drives: the ready bit reads 1 because the card is
  // armed, and the option bit reads 0 because the option is installed by default.
  card->Write32(card::kBridgeSpace, card::kControlRegister, 0);
  EXPECT_EQ(pci::ReadControl(*card), card::kCaptureReadyBit);
}

TEST_F(SimulatedCardTest, RearmChangesOnlyTheLatchBitAndTakesTheSquelch) {
  TempFolder folder;
  settings_.trace_file = folder.File("trace.txt");
  auto card = Open();
  card->Write32(card::kBridgeSpace, card::kControlRegister, 0xA5A5A5C3u);  // bit 8 set, bits 2 and 5 written 0
  pci::WriteForceTrigger(*card);
  const std::uint32_t before = pci::ReadControl(*card);
  ASSERT_EQ(before & card::kCaptureReadyBit, 0u);
  // Lines from Open, the control write, the forced trigger and ReadControl are counted so the
  // comparison below covers only the rearm sequence.
  const std::size_t earlier_lines = testing::ReadLines(settings_.trace_file).size();

  // The expected trace is the whole handshake: read control, write it with 0x100 cleared (…5c3 to
  // …4c3), a bridge write, the 16-bit squelch write of 0x33, read control back, then write it with
  // 0x100 set again. That rising edge rearms the card and latches the squelch.
  pci::RunRearmSequence(*card, 0x0033);

  // 0xA5A5A5C3 as written, with the card's own inputs: capture waiting (bit 2 = 0), option present (bit 5 = 0).
  const std::vector<std::string> lines = testing::ReadLines(settings_.trace_file);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(earlier_lines), lines.end()),
            (std::vector<std::string>{"R32 0 0x50 0xa5a5a5c3", "W32 0 0x50 0xa5a5a4c3", "W32 0 0x14 0x1",
                                      "W16 2 0x0 0x33", "R32 0 0x50 0xa5a5a4c3", "W32 0 0x50 0xa5a5a5c3"}));
  EXPECT_EQ(card->latched_squelch(), 0x33);
  // The rearm releases the held capture, so the flag clears without any read of the data ports.
  EXPECT_FALSE(card->capture_waiting());
  // Re-armed: bit 2 reads 1 again; every other bit is as before.
  EXPECT_EQ(pci::ReadControl(*card), before | card::kCaptureReadyBit);
}

TEST_F(SimulatedCardTest, OnlyARisingLatchBitRearms) {
  auto card = Open();
  // The latch bit is set before the trigger, so the first step below holds it high rather than
  // raising it.
  card->Write32(card::kBridgeSpace, card::kControlRegister, card::kSquelchLatchBit);
  pci::WriteForceTrigger(*card);
  struct Step {
    const char* label;
    std::uint32_t control;
    bool waiting_after;
  };
  // Applied in order to one card: held high (with the unrelated bit 0x1000), falling, staying low,
  // then rising. Only the last, a 0-to-1 change, rearms.
  const Step steps[] = {
      {"latch held high", card::kSquelchLatchBit | 0x1000, true},
      {"latch falls", 0x1000, true},
      {"latch stays low", 0x0000, true},
      {"latch rises", card::kSquelchLatchBit, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    card->Write32(card::kBridgeSpace, card::kControlRegister, step.control);
    EXPECT_EQ(pci::IsCaptureWaiting(*card), step.waiting_after);
  }
}

TEST_F(SimulatedCardTest, SquelchIsLatchedOnlyByTheRearm) {
  auto card = Open();
  pci::RunRearmSequence(*card, 0x00FF);
  EXPECT_EQ(card->latched_squelch(), 0x00FF);
  // A direct write to the squelch port is recorded as last written but leaves the latched value
  // alone; only the rearm sequence latches.
  pci::WriteLocal16(*card, card::kSquelchPort, 7);
  EXPECT_EQ(card->last_squelch_written(), 7);
  EXPECT_EQ(card->latched_squelch(), 0x00FF);
  pci::RunRearmSequence(*card, 0xFFFF);
  EXPECT_EQ(card->latched_squelch(), 0xFFFF);
}

TEST_F(SimulatedCardTest, LocalAccessWithAWrongBaseNeverReachesTheCard) {
  struct Case {
    const char* label;
    std::uint32_t base_register;
    bool reaches;
  };
  // Bit 0 enables the space and the low bits besides it are ignored (0x0F still reaches). 0x00
  // disables the space, while 0x11 and 0x80000001 select other windows that no card answers.
  const Case cases[] = {
      {"card window, enabled", 0x00000001, true},
      {"card window, low bits besides enable ignored", 0x0000000F, true},
      {"card window, space disabled", 0x00000000, false},
      {"next window", 0x00000011, false},
      {"far window", 0x80000001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto card = Open();
    pci::WriteForceTrigger(*card);
    // The first capture is serial 1 and forced, so BuildCapture gives the word that a read through
    // the right window must return.
    const std::uint16_t first_word = BuildCapture(settings_, 1, TriggerKind::Forced, FixedUtc()).FirstPortWord(0);

    // The base is written before each access, as the pci helpers do before every local access in
    // the trace test.
    card->Write32(card::kBridgeSpace, card::kLocalBaseRegister, c.base_register);
    // A read that misses returns 0xFFFF; writes that miss leave the squelch at 0 and the start
    // count at 0.
    EXPECT_EQ(card->Read16(card::kCardSpace, card::kFirstDataPort), c.reaches ? first_word : 0xFFFF);
    card->Write32(card::kBridgeSpace, card::kLocalBaseRegister, c.base_register);
    card->Write16(card::kCardSpace, card::kSquelchPort, 0x42);
    EXPECT_EQ(card->last_squelch_written(), c.reaches ? 0x42 : 0);
    card->Write32(card::kBridgeSpace, card::kLocalBaseRegister, c.base_register);
    card->Write16(card::kCardSpace, card::kStartPort, 0);
    EXPECT_EQ(card->start_writes(), c.reaches ? 1u : 0u);
  }
}

TEST_F(SimulatedCardTest, AccessesOutsideTheRegistersAreHarmless) {
  auto card = Open();
  // Every read that hits no register returns all ones: beyond the bridge registers, at an
  // unaligned offset, in an unknown space, at local offset 0x40, or at the odd offset 0x1.
  EXPECT_EQ(card->Read32(card::kBridgeSpace, 0x1000), 0xFFFFFFFFu);
  EXPECT_EQ(card->Read32(card::kBridgeSpace, 0x51), 0xFFFFFFFFu);
  EXPECT_EQ(card->Read32(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(card->Read16(card::kCardSpace, 0x40), 0xFFFF);
  EXPECT_EQ(card->Read16(card::kCardSpace, 0x1), 0xFFFF);
  // Stray writes must change nothing; the control register still reads its initial value with only
  // the ready bit added.
  card->Write32(card::kBridgeSpace, 0x1000, 1);
  card->Write16(card::kCardSpace, 0x40, 1);
  EXPECT_EQ(pci::ReadLocal16(*card, 0x6), 0xFFFF);  // inside the window, no register there
  EXPECT_EQ(pci::ReadControl(*card), card::kCaptureReadyBit | SimulatedCard::kInitialControl);
  EXPECT_EQ(card->SpaceSize(card::kCardSpace), SimulatedCard::kCardWindowSize);
}

TEST_F(SimulatedCardTest, CaptureReadReturnsTheCapturedWordsInOrder) {
  auto card = Open();
  pci::WriteForceTrigger(*card);
  const StrikeRecord expected = BuildCapture(settings_, 1, TriggerKind::Forced, FixedUtc());
  StrikeRecord record;
  // Reads every word of both halves; the result must match BuildCapture for serial 1, forced.
  pci::ReadCaptureWords(*card, record);
  EXPECT_EQ(record, expected);
  // Reading on past the end starts the half over: never anything outside the capture.
  EXPECT_EQ(pci::ReadLocal16(*card, card::kFirstDataPort), expected.FirstPortWord(0));
  EXPECT_EQ(pci::ReadLocal16(*card, card::kSecondDataPort), expected.SecondPortWord(0));
}

TEST_F(SimulatedCardTest, WaveformsDependOnTheSeedAndLookTheirPart) {
  const StrikeRecord strike = BuildCapture(settings_, 1, TriggerKind::Spontaneous, FixedUtc());
  const StrikeRecord again = BuildCapture(settings_, 1, TriggerKind::Spontaneous, FixedUtc());
  // Identical settings, serial and kind give identical records; changing either the seed or the
  // serial changes the record.
  EXPECT_EQ(strike, again);
  SimulatedCardSettings other = settings_;
  other.seed = 2;
  EXPECT_NE(BuildCapture(other, 1, TriggerKind::Spontaneous, FixedUtc()), strike);
  EXPECT_NE(BuildCapture(settings_, 2, TriggerKind::Spontaneous, FixedUtc()), strike);

  int strike_markers = 0;
  int strike_peak = 0;
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    const std::uint16_t word = strike.FirstPortWord(i);
    // The low byte is a sample centred on 128. For example, word 0x01C8 holds sample 200 with
    // distance 72 and must carry bit 8 exactly when 72 exceeds kMarkerLevel.
    const int distance = std::abs((word & 0xFF) - 128);
    // The marker bit is set exactly on the samples beyond the marker level; bits 9 to 15 stay clear.
    EXPECT_EQ((word & 0x0100) != 0, distance > kMarkerLevel) << i;
    EXPECT_EQ(word & 0xFE00, 0) << i;
    strike_markers += (word >> 8) & 1;
    strike_peak = std::max(strike_peak, distance);
  }
  EXPECT_GT(strike_markers, 0);
  // A spontaneous strike must reach more than 50 from centre and trip the marker at least once.
  EXPECT_GT(strike_peak, 50);

  // A forced capture without lightning holds background noise only.
  const StrikeRecord forced = BuildCapture(settings_, 1, TriggerKind::Forced, FixedUtc());
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    // Forced captures stay within 3 of centre on both ports and never set the marker bit.
    EXPECT_LE(std::abs((forced.FirstPortWord(i) & 0xFF) - 128), 3) << i;
    EXPECT_LE(std::abs((forced.SecondPortWord(i) & 0xFF) - 128), 3) << i;
    EXPECT_EQ(forced.FirstPortWord(i) & 0xFF00, 0) << i;
  }
}

TEST_F(SimulatedCardTest, CaptureIsHeldUntilRearmAndLaterStrikesAreLost) {
  // Strikes come on average every 100 ms of clock time.
  settings_.strike_interval_ms = 100;
  auto card = Open();
  pci::WriteStart(*card);
  AdvanceToNextStrike(*card);
  ASSERT_TRUE(pci::IsCaptureWaiting(*card));
  // More strikes and a forced trigger while the capture waits: all lost.
  for (int i = 0; i < 3; ++i) {
    AdvanceToNextStrike(*card);
    EXPECT_TRUE(pci::IsCaptureWaiting(*card));
  }
  pci::WriteForceTrigger(*card);
  EXPECT_TRUE(pci::IsCaptureWaiting(*card));
  EXPECT_EQ(card->captures_taken(), 1u);
  // Three strikes and one forced trigger arrived while the first capture waited: 4 lost, 1 taken.
  EXPECT_EQ(card->triggers_lost(), 4u);

  const StrikeRecord first = ReadAndRearm(*card);
  // The held capture is still the first strike, so no later trigger overwrote it.
  EXPECT_EQ(CaptureSerial(first), 1u);
  EXPECT_EQ(CaptureTriggerKind(first), TriggerKind::Spontaneous);
  EXPECT_FALSE(pci::IsCaptureWaiting(*card));

  AdvanceToNextStrike(*card);
  const StrikeRecord second = ReadAndRearm(*card);
  EXPECT_EQ(CaptureSerial(second), 2u);  // the lost ones took no serial number
}

TEST_F(SimulatedCardTest, SpontaneousStrikesFollowTheClockFromTheStartWrite) {
  settings_.strike_interval_ms = 500;
  auto card = Open();
  // Advancing 100 s before the start write fires nothing, because no strike is scheduled yet.
  clock_.Advance(100000);
  EXPECT_FALSE(pci::IsCaptureWaiting(*card)) << "the trigger runs only after the start write";
  EXPECT_FALSE(card->next_strike_ms().has_value());

  pci::WriteStart(*card);
  ASSERT_TRUE(card->next_strike_ms().has_value());
  const std::uint32_t due = *card->next_strike_ms();
  // These are unsigned differences from the current tick; the first strike is due 1 to 20 × 500 ms
  // after the start write.
  EXPECT_GE(due - clock_.NowMs(), 1u);
  EXPECT_LE(due - clock_.NowMs(), 20u * 500);
  clock_.Set(due - 1);
  EXPECT_FALSE(pci::IsCaptureWaiting(*card));
  clock_.Set(due);
  EXPECT_TRUE(pci::IsCaptureWaiting(*card));
}

TEST_F(SimulatedCardTest, StrikeTimesComeFromTheSeedWithTheChosenMean) {
  // Runs a card with the given seed from 0x10000 ms (65536 ms) before the tick wrap, taking and
  // rearming 2000 strikes. It resets settings_ and clock_ itself, so repeated calls start alike.
  auto strike_times = [this](std::uint32_t seed) {
    settings_.strike_interval_ms = 2000;
    settings_.seed = seed;
    clock_.Set(0xFFFF0000u);  // the tick count wraps on the way
    auto card = Open();
    pci::WriteStart(*card);
    std::vector<std::uint32_t> times;
    for (int i = 0; i < 2000; ++i) {
      AdvanceToNextStrike(*card);
      EXPECT_TRUE(pci::IsCaptureWaiting(*card));
      times.push_back(clock_.NowMs());
      // Rearming after each strike keeps every trigger from being lost, which the counts below
      // confirm.
      ReadAndRearm(*card);
    }
    EXPECT_EQ(card->captures_taken(), 2000u);
    EXPECT_EQ(card->triggers_lost(), 0u);
    return times;
  };
  const std::vector<std::uint32_t> one = strike_times(7);
  EXPECT_EQ(strike_times(7), one);
  EXPECT_NE(strike_times(8), one);
  // Unsigned subtraction gives elapsed time across the wrap. For example, a last strike at tick
  // 3,934,464 is 4,000,000 ms after 0xFFFF0000, a mean of 2000 ms over 2000 strikes, within the
  // allowed 10%.
  const double mean = static_cast<double>(one.back() - 0xFFFF0000u) / one.size();
  EXPECT_NEAR(mean, 2000, 200);
  // More than 500 distinct gaps among 1999 rules out a fixed or nearly fixed period.
  std::set<std::uint32_t> gaps;
  for (std::size_t i = 1; i < one.size(); ++i) gaps.insert(one[i] - one[i - 1]);
  EXPECT_GT(gaps.size(), 500u) << "intervals are irregular, not a fixed period";
}

TEST_F(SimulatedCardTest, NoSpontaneousStrikesWithAZeroInterval) {
  settings_.strike_interval_ms = 0;
  auto card = Open();
  pci::WriteStart(*card);
  // A hundred advances of 1,000,000 ms each bring no strike; the forced trigger still works
  // afterwards.
  for (int i = 0; i < 100; ++i) {
    clock_.Advance(1000000);
    EXPECT_FALSE(pci::IsCaptureWaiting(*card));
  }
  pci::WriteForceTrigger(*card);
  EXPECT_TRUE(pci::IsCaptureWaiting(*card));
}

TEST_F(SimulatedCardTest, LongSilenceOfTheReaderStaysCheap) {
  settings_.strike_interval_ms = 1;
  auto card = Open();
  pci::WriteStart(*card);
  clock_.Advance(1u << 30);  // about 12 days with a strike every millisecond
  // Only one capture is taken over the whole pause, since later strikes are lost while it waits.
  // The next strike is due within 20 intervals of the present, the same bound as after a start
  // write, not at a time left in the past.
  EXPECT_TRUE(pci::IsCaptureWaiting(*card));
  EXPECT_EQ(card->captures_taken(), 1u);
  ASSERT_TRUE(card->next_strike_ms().has_value());
  EXPECT_LE(*card->next_strike_ms() - clock_.NowMs(), 20u);
}

TEST_F(SimulatedCardTest, CapturesCarryTheirSerialAndTriggerKindInOrder) {
  settings_.strike_interval_ms = 50;
  auto card = Open();
  pci::WriteStart(*card);
  // Forced and spontaneous captures share one serial counter, so the serials run 1 to 5 in this
  // mixed order.
  const TriggerKind sequence[] = {TriggerKind::Forced, TriggerKind::Spontaneous, TriggerKind::Spontaneous,
                                  TriggerKind::Forced, TriggerKind::Spontaneous};
  std::uint32_t expected_serial = 1;
  for (TriggerKind kind : sequence) {
    if (kind == TriggerKind::Forced) {
      pci::WriteForceTrigger(*card);
    } else {
      AdvanceToNextStrike(*card);
    }
    const StrikeRecord record = ReadAndRearm(*card);
    EXPECT_EQ(CaptureSerial(record), expected_serial);
    EXPECT_EQ(CaptureTriggerKind(record), kind);
    ++expected_serial;
  }
}

TEST(CaptureStamp, SerialIsLittleEndianInTheHighBytesOfTheFirstSecondHalfWords) {
  StrikeRecord record;
  // 0x12345678 lands as 0x78, 0x56, 0x34, 0x12 in the odd bytes 1025 to 1031, lowest first; byte
  // 1033 holds the trigger kind, 1 for Forced.
  StampCapture(record, 0x12345678u, TriggerKind::Forced);
  EXPECT_EQ(record.bytes[1025], 0x78);
  EXPECT_EQ(record.bytes[1027], 0x56);
  EXPECT_EQ(record.bytes[1029], 0x34);
  EXPECT_EQ(record.bytes[1031], 0x12);
  EXPECT_EQ(record.bytes[1033], 1);
  EXPECT_EQ(CaptureSerial(record), 0x12345678u);
  EXPECT_EQ(CaptureTriggerKind(record), TriggerKind::Forced);
  // The stamp stays clear of the samples and of the GPS block (from byte 1045).
  for (std::size_t at = 1024; at <= 1032; at += 2) EXPECT_EQ(record.bytes[at], 0);
  // The high byte after the kind stays clear too.
  EXPECT_EQ(record.bytes[1035], 0);
}

TEST_F(SimulatedCardTest, GpsBlockHoldsARealPositionMessageOfTheCaptureTime) {
  // Negative values exercise the sign of each field; -120600000 is 0xF8CFCA40 in two's complement,
  // which bytes 15 to 18 hold big-endian.
  settings_.latitude_mas = -120600000;
  settings_.longitude_mas = -351000000;
  settings_.height_cm = -500;
  settings_.detector_number = -2;
  auto card = Open();
  pci::WriteForceTrigger(*card);
  const auto block = testing::GpsBlock(ReadAndRearm(*card));

  // Four header characters come first. Date fields follow from byte 4, month before day, then a
  // big-endian year, time of day and big-endian nanoseconds at byte 11.
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "@@Ha");
  // 2009-12-31 23:59:59.987654321
  EXPECT_EQ(block[4], 12);
  EXPECT_EQ(block[5], 31);
  EXPECT_EQ(testing::Big16(block, 6), 2009);
  EXPECT_EQ(block[8], 23);
  EXPECT_EQ(block[9], 59);
  EXPECT_EQ(block[10], 59);
  EXPECT_EQ(testing::Big32(block, 11), 987654321u);
  EXPECT_EQ(block[15], 0xF8);
  EXPECT_EQ(block[16], 0xCF);
  EXPECT_EQ(block[17], 0xCA);
  EXPECT_EQ(block[18], 0x40);
  EXPECT_EQ(static_cast<std::int32_t>(testing::Big32(block, 19)), -351000000);
  EXPECT_EQ(static_cast<std::int32_t>(testing::Big32(block, 23)), -500);

  int tracking = 0;
  // There are twelve channel records of six bytes from byte 59: strength in the first byte and a
  // big-endian status two bytes later. Status bit 0x0800 marks a tracked channel, which must have
  // a strength of at least 30.
  for (int k = 0; k < 12; ++k) {
    const std::uint8_t strength = block[59 + 6 * k];
    const std::uint16_t status = testing::Big16(block, 61 + 6 * k);
    if (status & 0x0800) {
      ++tracking;
      EXPECT_GE(strength, 30) << "channel " << k + 1;
    }
  }
  // Byte 56 must count the tracked channels, more than 3 of them, and byte 55 must be at least
  // that count.
  EXPECT_EQ(tracking, block[56]);
  EXPECT_GT(block[56], 3);
  EXPECT_GE(block[55], block[56]);

  std::uint8_t sum = 0;
  // The checksum is the XOR of bytes 2 to 150, stored in byte 151 ahead of the CR LF ending.
  for (int i = 2; i <= 150; ++i) sum ^= block[i];
  EXPECT_EQ(block[151], sum);
  EXPECT_EQ(block[152], '\r');
  EXPECT_EQ(block[153], '\n');
  EXPECT_EQ(block[155], 0xFF);
  EXPECT_EQ(block[156], 0xFE);
}

TEST_F(SimulatedCardTest, BadChecksumSpoilsOnlyTheChecksum) {
  settings_.bad_checksum = true;
  const auto bad = testing::GpsBlock(BuildCapture(settings_, 1, TriggerKind::Forced, FixedUtc()));
  settings_.bad_checksum = false;
  const auto good = testing::GpsBlock(BuildCapture(settings_, 1, TriggerKind::Forced, FixedUtc()));
  std::uint8_t sum = 0;
  // With bad_checksum the stored byte differs from the XOR, yet every other byte equals the good
  // block.
  for (int i = 2; i <= 150; ++i) sum ^= bad[i];
  EXPECT_NE(bad[151], sum);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    if (i != 151) {
      EXPECT_EQ(bad[i], good[i]) << i;
    }
  }
}

TEST_F(SimulatedCardTest, SystemClockStampsTheMomentOfTheCapture) {
  // No UTC source is passed, so the stamp comes from the system clock at the forced trigger.
  auto card = std::make_unique<SimulatedCard>(settings_, clock_);
  const auto before = std::chrono::system_clock::now();
  pci::WriteForceTrigger(*card);
  const auto after = std::chrono::system_clock::now();
  // The capture is read after the second clock sample, so a stamp taken at read time would fall
  // outside the bounds.
  const auto block = testing::GpsBlock(ReadAndRearm(*card));

  std::tm fields{};
  fields.tm_year = testing::Big16(block, 6) - 1900;
  fields.tm_mon = block[4] - 1;
  fields.tm_mday = block[5];
  fields.tm_hour = block[8];
  fields.tm_min = block[9];
  fields.tm_sec = block[10];
  // timegm treats the fields as UTC; the big-endian nanoseconds are then added.
  const auto stamped_ns = static_cast<long long>(timegm(&fields)) * 1000000000LL + testing::Big32(block, 11);
  auto ns = [](std::chrono::system_clock::time_point t) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  EXPECT_GE(stamped_ns, ns(before));
  EXPECT_LE(stamped_ns, ns(after));
}

TEST_F(SimulatedCardTest, TraceHasOneExactLinePerAccess) {
  TempFolder folder;
  settings_.trace_file = folder.File("trace.txt");
  std::ofstream(settings_.trace_file) << "earlier line\n";  // the trace is appended to
  auto card = Open();
  // Opening writes nothing to the trace; one local write yields a bridge write followed by the
  // 16-bit write.
  pci::WriteLocal16(*card, card::kSquelchPort, 5);
  EXPECT_EQ(testing::ReadLines(settings_.trace_file),
            (std::vector<std::string>{"earlier line", "W32 0 0x14 0x1", "W16 2 0x0 0x5"}));

  pci::WriteStart(*card);
  pci::WriteForceTrigger(*card);
  // The result is ignored; the call is made for the control-register read line it logs.
  pci::IsCaptureWaiting(*card);
  // Read values are logged in lowercase hex without padding, which the %x line below reproduces.
  const std::uint16_t word = pci::ReadLocal16(*card, card::kSecondDataPort);
  // Offset 0x12 makes the helper write base 0x11 instead of 0x1, a window that no card answers, so
  // the read logs 0xffff.
  pci::ReadLocal16(*card, 0x12);
  char read_line[32];
  std::snprintf(read_line, sizeof read_line, "R16 2 0x2 0x%x", word);
  EXPECT_EQ(testing::ReadLines(settings_.trace_file),
            (std::vector<std::string>{"earlier line", "W32 0 0x14 0x1", "W16 2 0x0 0x5", "W32 0 0x14 0x1",
                                      "W16 2 0x4 0x0", "W32 0 0x14 0x1", "W16 2 0x2 0x0", "R32 0 0x50 0x80",
                                      "W32 0 0x14 0x1", read_line, "W32 0 0x14 0x11", "R16 2 0x12 0xffff"}));
}

TEST_F(SimulatedCardTest, UnwritableTraceIsReportedAndTheCardStillWorks) {
  // The folder does not exist, so opening the trace fails.
  settings_.trace_file = "/nonexistent-folder/trace.txt";
  ::testing::internal::CaptureStderr();
  auto card = Open();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The failure must reach stderr naming the path, and the card still triggers afterwards.
  EXPECT_NE(errors.find("/nonexistent-folder/trace.txt"), std::string::npos) << errors;
  pci::WriteForceTrigger(*card);
  EXPECT_TRUE(pci::IsCaptureWaiting(*card));
}

}  // namespace
}  // namespace orvan::sim
