/*
 * Tests DetectorCard against SimulatedCardBench, whose opener builds a simulated card that logs
 * every register access to a trace file as lines such as "W16 2 0x0 <value>". The tests read those
 * lines back to check the squelch level Rearm writes, the read-modify-write of the latch bit,
 * ForceTrigger, behaviour with no card, and the timestamp option. Where the level comes from the
 * registry, it is read from the hive file at bench.hive().
 */
#include "station/card/detector_card.h"

#include <gtest/gtest.h>

#include "common/card_registers.h"
#include "platform/registry/registry_settings.h"
#include "tests/station_card/card_test_support.h"

namespace orvan {
namespace {

using testing::SimulatedCardBench;

// On a hive with no settings, Rearm(20) is expected to create the StrikeProcessing key, store both
// values as binary, store squelch 0, and write 0x0 to the port.
TEST(DetectorCard, FirstRegistryRearmCreatesTheSettingsAndWritesZero) {
  SimulatedCardBench bench;
  DetectorCard card(bench.Opener(), bench.hive());
  ASSERT_TRUE(card.Open());
  card.Rearm(20);

  RegistrySettings registry(bench.hive());
  ASSERT_TRUE(registry.OpenKey(kStrikeProcessingKey, false));
  EXPECT_EQ(registry.ValueType(kReceiverSquelchValue), static_cast<std::uint32_t>(RegistryType::Binary));
  EXPECT_EQ(registry.ValueType(kDisableReceiverValue), static_cast<std::uint32_t>(RegistryType::Binary));
  EXPECT_EQ(registry.ReadNumber(kReceiverSquelchValue, 99), 0u);
  EXPECT_EQ(bench.SquelchWrites(), std::vector<std::string>{"0x0"});
}

// A level passed to Rearm, paired with the squelch-port text it should produce.
struct LevelCase {
  const char* label;
  std::int32_t level;
  const char* written;
};

class RearmLevels : public ::testing::TestWithParam<LevelCase> {};

// The registry holds 7, so any case that defers to the registry writes 0x7.
TEST_P(RearmLevels, WritesTheLow16BitsOrTheRegistryLevel) {
  SimulatedCardBench bench;
  RegistrySettings registry(bench.hive());
  ASSERT_TRUE(registry.OpenKey(kStrikeProcessingKey, true));
  ASSERT_TRUE(registry.WriteNumber(kReceiverSquelchValue, 7));
  DetectorCard card(bench.Opener(), bench.hive());
  ASSERT_TRUE(card.Open());
  card.Rearm(GetParam().level);
  EXPECT_EQ(bench.SquelchWrites(), std::vector<std::string>{GetParam().written}) << GetParam().label;
}

// Levels are cut to their low 16 bits before the check for 20. For example, -1 becomes 0xffff,
// 0x12345 becomes 0x2345, and 20 + 65536 has low bits 20, so it takes the registry's 7. Generated
// names use the index because the labels contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Levels, RearmLevels,
    ::testing::Values(LevelCase{"plain level", 5, "0x5"}, LevelCase{"minus one", -1, "0xffff"},
                      LevelCase{"twenty takes the registry", 20, "0x7"},
                      LevelCase{"twenty plus 2^16 takes the registry", 20 + 65536, "0x7"},
                      LevelCase{"only the low 16 bits", 0x12345, "0x2345"}, LevelCase{"zero", 0, "0x0"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The hive is written as REGEDIT4 text. A DWORD reads like four little-endian binary bytes, so
// hex:0c,00,00,00 gives 12. A value longer than four bytes yields 0.
TEST(DetectorCard, RegistryLevelStoredInOtherForms) {
  struct Case {
    const char* label;
    const char* value;
    const char* written;
  } cases[] = {
      {"a REG_DWORD reads like REG_BINARY", "dword:00000009", "0x9"},
      {"more than four bytes gives 0", "hex:01,02,03,04,05", "0x0"},
      {"four binary bytes", "hex:0c,00,00,00", "0xc"},
  };
  for (const auto& c : cases) {
    SimulatedCardBench bench;
    bench.home.WriteFile("config/orvan/registry.reg",
                         std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\SkyranaPCI\\"
                                     "StrikeProcessing]\n\"ReceiverSquelch\"=") +
                             c.value + "\n\"DisableReceiver\"=hex:00,00,00,00\n");
    DetectorCard card(bench.Opener(), bench.hive());
    ASSERT_TRUE(card.Open());
    card.Rearm(20);
    EXPECT_EQ(bench.SquelchWrites(), std::vector<std::string>{c.written}) << c.label;
  }
}

// Picks the 32-bit accesses at offset 0x50 and parses the last field of each line as hex. Rearm
// does two read-modify-write pairs, and each write must differ from its read in the latch bit
// alone.
TEST(DetectorCard, RearmChangesOnlyTheLatchBit) {
  SimulatedCardBench bench;
  DetectorCard card(bench.Opener(), bench.hive());
  ASSERT_TRUE(card.Open());
  card.Rearm(5);

  // Each control write must equal the read before it with only bit 8 changed:
  // cleared by the first write, set by the second.
  std::vector<std::pair<std::string, std::uint32_t>> control;
  for (const auto& line : bench.TraceLines()) {
    if (line.find(" 0 0x50 ") == std::string::npos) continue;
    control.emplace_back(line.substr(0, 3), static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16)));
  }
  ASSERT_EQ(control.size(), 4u);
  EXPECT_EQ(control[0].first, "R32");
  EXPECT_EQ(control[1].first, "W32");
  EXPECT_EQ(control[1].second, control[0].second & ~card::kSquelchLatchBit);
  EXPECT_EQ(control[2].first, "R32");
  EXPECT_EQ(control[3].first, "W32");
  EXPECT_EQ(control[3].second, control[2].second | card::kSquelchLatchBit);
}

// ForceTrigger writes 0 at offset 0x2. Its two arguments become the display and central flags, and
// the simulated card then reports a capture ready.
TEST(DetectorCard, ForceTriggerWritesThePortThenSetsTheFlags) {
  SimulatedCardBench bench;
  DetectorCard card(bench.Opener(), bench.hive());
  ASSERT_TRUE(card.Open());
  card.ForceTrigger(false, true);
  EXPECT_FALSE(card.forward_to_displays());
  EXPECT_TRUE(card.forward_to_central());
  EXPECT_EQ(bench.TraceLines().back(), "W16 2 0x2 0x0");
  EXPECT_TRUE(card.IsCaptureReady());
}

// The opener returns no bridge, so Open fails. ReadCapture leaves the 0xAB-filled record
// untouched, and the other calls still return.
TEST(DetectorCard, NoCardMeansEveryOperationIsHarmless) {
  DetectorCard card([] { return std::unique_ptr<pci::Bridge>(); }, "/nonexistent/registry.reg");
  EXPECT_FALSE(card.Open());
  EXPECT_FALSE(card.IsCaptureReady());
  EXPECT_FALSE(card.HasTimestampOption());
  StrikeRecord record;
  record.bytes.fill(0xAB);
  card.ReadCapture(record);
  EXPECT_EQ(record.bytes[100], 0xAB);
  card.Rearm(20);
  card.Start();
  card.Close();
}

// HasTimestampOption must match the simulated card's setting in both states.
TEST(DetectorCard, TimestampOptionFollowsBitFive) {
  for (bool installed : {true, false}) {
    sim::SimulatedCardSettings settings;
    settings.timestamp_option = installed;
    SimulatedCardBench bench(settings);
    DetectorCard card(bench.Opener(), bench.hive());
    ASSERT_TRUE(card.Open());
    EXPECT_EQ(card.HasTimestampOption(), installed);
  }
}

}  // namespace
}  // namespace orvan
