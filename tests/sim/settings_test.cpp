/*
 * Tests LoadSimulatedCardSettings, which reads a profile's [SimulatedCard] section into
 * SimulatedCardSettings and returns a SettingsLoad. That result keeps a fatal error, set when the
 * file cannot be read, apart from a list of problems, one per bad value, each naming the key and
 * the file. A bad value keeps its default while the other keys are still read.
 */
#include "sim/simulated_card_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "sim_test_support.h"

namespace orvan::sim {
namespace {

using testing::TempFolder;

// An empty path is treated as having no profile at all, not as a missing file.
TEST(SimulatedCardSettings, EmptyPathTakesEveryDefault) {
  const SettingsLoad load = LoadSimulatedCardSettings("");
  EXPECT_FALSE(load.error);
  EXPECT_TRUE(load.problems.empty());
  const SimulatedCardSettings& s = load.settings;
  EXPECT_TRUE(s.present);
  EXPECT_TRUE(s.timestamp_option);
  EXPECT_EQ(s.strike_interval_ms, 2000u);
  EXPECT_EQ(s.seed, 1u);
  EXPECT_EQ(s.detector_number, 1);
  EXPECT_FALSE(s.bad_checksum);
  EXPECT_EQ(s.trace_file, "");
}

TEST(SimulatedCardSettings, ReadsEveryKey) {
  TempFolder folder;
  // Section and key names match regardless of case, keys under another section are ignored, a
  // leading plus is accepted, the seed exceeds the signed 32-bit range, −32768 is the lowest
  // detector number accepted, and the trace path keeps its space.
  const std::string path = folder.Write("card.ini",
                                        "[Other]\nPresent=0\n"
                                        "[simulatedcard]\n"
                                        "present=1\nTimestampOption=0\nStrikeIntervalMs=250\nSeed=4000000000\n"
                                        "DetectorNumber=-32768\nLatitude=-120600000\nLongitude=+351000000\n"
                                        "HeightCm=-500\nBadChecksum=1\nTraceFile=/tmp/x y.trace\n");
  const SettingsLoad load = LoadSimulatedCardSettings(path);
  ASSERT_FALSE(load.error);
  // problems.front() is only evaluated when the expectation fails, that is when the list is not
  // empty.
  EXPECT_TRUE(load.problems.empty()) << load.problems.front();
  const SimulatedCardSettings& s = load.settings;
  EXPECT_TRUE(s.present);
  EXPECT_FALSE(s.timestamp_option);
  EXPECT_EQ(s.strike_interval_ms, 250u);
  EXPECT_EQ(s.seed, 4000000000u);
  EXPECT_EQ(s.detector_number, -32768);
  EXPECT_EQ(s.latitude_mas, -120600000);
  EXPECT_EQ(s.longitude_mas, 351000000);
  EXPECT_EQ(s.height_cm, -500);
  EXPECT_TRUE(s.bad_checksum);
  EXPECT_EQ(s.trace_file, "/tmp/x y.trace");
}

TEST(SimulatedCardSettings, NonsenseFallsBackToTheDefaultAndIsReported) {
  const SimulatedCardSettings defaults;
  struct Case {
    const char* label;
    const char* line;
    const char* key;
    // Each case compares one field of the loaded settings with a default-constructed
    // SimulatedCardSettings; the captureless generic lambdas convert to this pointer type.
    bool (*kept_default)(const SimulatedCardSettings&, const SimulatedCardSettings&);
  };
  // The detector number must fit signed 16 bits, −32768 to 32767, so 40000 and −32769 are both
  // rejected; 324000000 is the largest latitude allowed.
  const Case cases[] = {
      {"text for a number", "StrikeIntervalMs=often", "StrikeIntervalMs",
       [](const auto& s, const auto& d) { return s.strike_interval_ms == d.strike_interval_ms; }},
      {"negative interval", "StrikeIntervalMs=-5", "StrikeIntervalMs",
       [](const auto& s, const auto& d) { return s.strike_interval_ms == d.strike_interval_ms; }},
      {"trailing junk", "Seed=12abc", "Seed", [](const auto& s, const auto& d) { return s.seed == d.seed; }},
      {"detector number beyond 16 bits", "DetectorNumber=40000", "DetectorNumber",
       [](const auto& s, const auto& d) { return s.detector_number == d.detector_number; }},
      {"detector number below 16 bits", "DetectorNumber=-32769", "DetectorNumber",
       [](const auto& s, const auto& d) { return s.detector_number == d.detector_number; }},
      {"flag other than 0 or 1", "Present=2", "Present",
       [](const auto& s, const auto& d) { return s.present == d.present; }},
      {"latitude beyond the pole", "Latitude=324000001", "Latitude",
       [](const auto& s, const auto& d) { return s.latitude_mas == d.latitude_mas; }},
      {"height beyond 32 bits", "HeightCm=99999999999", "HeightCm",
       [](const auto& s, const auto& d) { return s.height_cm == d.height_cm; }},
      {"a lone sign", "BadChecksum=-", "BadChecksum",
       [](const auto& s, const auto& d) { return s.bad_checksum == d.bad_checksum; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    // Each profile also holds a valid TimestampOption=0 line, which must still be read.
    const std::string path =
        folder.Write("card.ini", std::string("[SimulatedCard]\nTimestampOption=0\n") + c.line + "\n");
    const SettingsLoad load = LoadSimulatedCardSettings(path);
    ASSERT_FALSE(load.error);
    EXPECT_TRUE(c.kept_default(load.settings, defaults));
    EXPECT_FALSE(load.settings.timestamp_option) << "good keys beside a bad one are still read";
    // Exactly one problem is reported, and it must name both the key and the profile path.
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_NE(load.problems[0].find(c.key), std::string::npos) << load.problems[0];
    EXPECT_NE(load.problems[0].find(path), std::string::npos) << load.problems[0];
  }
}

TEST(SimulatedCardSettings, MissingProfileIsAnError) {
  TempFolder folder;
  const SettingsLoad load = LoadSimulatedCardSettings(folder.File("missing.ini"));
  ASSERT_TRUE(load.error);
  EXPECT_NE(load.error->find("missing.ini"), std::string::npos) << *load.error;
}

TEST(SimulatedCardSettings, ProfileWithoutTheSectionTakesTheDefaults) {
  TempFolder folder;
  // A file without the section is read without problems, and Seed=9 under [ORVAN] never reaches
  // the settings.
  const SettingsLoad load = LoadSimulatedCardSettings(folder.Write("card.ini", "[ORVAN]\nSeed=9\n"));
  EXPECT_FALSE(load.error);
  EXPECT_TRUE(load.problems.empty());
  EXPECT_EQ(load.settings.seed, 1u);
}

}  // namespace
}  // namespace orvan::sim
