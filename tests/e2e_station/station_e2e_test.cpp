// The real orvanwatch, headless on the simulated card.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "tests/support/loopback.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using Stream = ChildProcess::Stream;

TEST(Station, StartsOnTheSimulatedCardAndStopsOnSigterm) {
  // A negative DetectorNumber must be echoed unchanged on stderr.
  StationProcess station("StrikeIntervalMs=0\nDetectorNumber=-5\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Detector Number: -5")) << station.process().Transcript();

  const auto lines = station.process().Lines(Stream::Out);
  ASSERT_GE(lines.size(), 2u);
  // A timestamp of two digits, two digits, four digits, then the time and "> "; group 1 is the
  // message after it.
  const std::regex stamped(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d> (.*))");
  std::smatch first, second;
  // The first two stdout lines must come in this order: the start line, then the listening line.
  ASSERT_TRUE(std::regex_match(lines[0], first, stamped)) << lines[0];
  EXPECT_EQ(first[1], "Orvan Started.");
  ASSERT_TRUE(std::regex_match(lines[1], second, stamped)) << lines[1];
  EXPECT_EQ(second[1], "Listening for display clients on " + station.address() + " @ 9736");

  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(Station, StartUpFailuresEndWithAMessageAndWriteNoConfiguration) {
  struct Case {
    const char* label;
    const char* profile;
    const char* message;
    int status;
  } cases[] = {
      {"no card", "Present=0\n", "Kestrane Orvan Detector: Error opening Skyrana card", 4},
      {"no timestamp option", "TimestampOption=0\n", "Orvan Detector: Timestamp Option is not installed!", 5},
  };
  for (const auto& c : cases) {
    StationProcess station(c.profile);
    // Removed first, so the check at the end shows the failed start did not write orvan.ini.
    std::filesystem::remove(station.ini_path());
    // Not waiting until the station listens, since these starts fail and exit.
    ASSERT_TRUE(station.Start(/*wait_until_listening=*/false));
    EXPECT_EQ(station.process().Wait(), c.status) << c.label << "\n" << station.process().Transcript();
    EXPECT_EQ(station.process().CountLines(Stream::Err, c.message), 1u) << c.label;
    EXPECT_FALSE(std::filesystem::exists(station.ini_path())) << c.label;
  }
}

TEST(Station, SecondInstanceIsRefusedAndTheFirstRunsOn) {
  StationProcess station;
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ChildProcess second({BuiltProgram("station/console/orvanwatch"), "--headless",
                       "--simulated-card=" + station.profile_path()},
                      station.home().Environment());
  // A second instance on the same home exits with status 3.
  EXPECT_EQ(second.Wait(), 3) << second.Transcript();
  EXPECT_EQ(second.CountLines(Stream::Err, "Kestrane Orvan Detector: Orvanwatch Already Running."), 1u);
  EXPECT_EQ(second.CountLines(Stream::Out, "Orvan Started."), 0u) << "the second never starts";
  // Wait(200ms) returning no value means the first station has not exited.
  EXPECT_FALSE(station.process().Wait(200ms).has_value()) << "the first is still running";
  EXPECT_EQ(station.Stop(), 0);
}

TEST(Station, MissingConfigurationIsCreatedPrivatelyWithTheDefaults) {
  StationProcess station;
  std::filesystem::remove(station.ini_path());
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  EXPECT_EQ(station.process().CountLines(
                Stream::Err,
                "Kestrane Orvan Detector: Unable to locate the Orvan Detector configuration file.  A new default "
                "one will be created."),
            1u);
  EXPECT_EQ(station.process().CountLines(Stream::Out, "Listening for display clients on localhost @ 9736"), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(station.ini_path().c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves read and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string ini = ReadWholeFile(station.ini_path());
  EXPECT_NE(ini.find("BindToIPAddress=localhost"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerCount=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerEntry0="), std::string::npos) << ini;
  EXPECT_EQ(station.Stop(), 0);
}

TEST(Station, MissingBindAddressIsLoggedAndBecomesLocalhost) {
  StationProcess station;
  // An orvan.ini with no BindToIPAddress; since the file exists, the "Unable to locate" message
  // must not appear.
  station.home().WriteFile("config/orvan/orvan.ini", "[ORVAN]\nServerCount=0\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  EXPECT_EQ(station.process().CountLines(Stream::Out, "Interface to bind to wasn't found, setting to localhost."), 1u);
  EXPECT_EQ(station.process().CountLines(Stream::Out, "Listening for display clients on localhost @ 9736"), 1u);
  EXPECT_EQ(station.process().CountLines(Stream::Err, "Unable to locate"), 0u);
  EXPECT_EQ(station.Stop(), 0);
}

TEST(Station, EveryCaptureIsRearmedWithTheRegistrySquelch) {
  StationProcess station("StrikeIntervalMs=100\n");
  // The four bytes little-endian are 0x12c, the 300 named below.
  station.home().WriteFile("config/orvan/registry.reg",
                           "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\SkyranaPCI\\StrikeProcessing]\n"
                           "\"ReceiverSquelch\"=hex:2c,01,00,00\n\"DisableReceiver\"=hex:00,00,00,00\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  // Start-up's re-arm and one per capture, each with the registry's 300.
  for (int wait = 0; wait < 200 && station.SquelchWrites().size() < 5; ++wait) std::this_thread::sleep_for(50ms);
  const auto writes = station.SquelchWrites();
  ASSERT_GE(writes.size(), 5u);
  // Every write, the start-up one included, must carry the registry level.
  for (const auto& w : writes) EXPECT_EQ(w, "0x12c");
  EXPECT_EQ(station.Stop(), 0);
}

TEST(Station, MissingCardSettingsAreCreatedAsFourByteBinaries) {
  StationProcess station;
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  EXPECT_EQ(station.Stop(), 0);
  // Read after Stop; the values created for a missing registry are four zero bytes each.
  const std::string hive = ReadWholeFile(station.home().orvan_config() + "/registry.reg");
  EXPECT_NE(hive.find("\"ReceiverSquelch\"=hex:00,00,00,00"), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"DisableReceiver\"=hex:00,00,00,00"), std::string::npos) << hive;
  EXPECT_EQ(station.SquelchWrites().front(), "0x0");
}


TEST(Station, DamagedInputStartsWithTheFallBacks) {
  struct Case {
    const char* label;
    std::string profile;
    std::string ini;
    const char* out_line;
  } cases[] = {
      {"nonsense card profile", "StrikeIntervalMs=-3\nDetectorNumber=banana\nSeed=1e99\n",
       "", "Orvan Started."},
      {"binary junk for orvan.ini", "StrikeIntervalMs=0\n", std::string("\x01\xff[ORV\0AN\n=\n\xfe\n", 14),
       "Interface to bind to wasn't found, setting to localhost."},
  };
  for (const auto& c : cases) {
    StationProcess station(c.profile);
    // An empty ini means this case keeps the orvan.ini the station was set up with.
    if (!c.ini.empty()) station.home().WriteFile("config/orvan/orvan.ini", c.ini);
    ASSERT_TRUE(station.Start()) << c.label << "\n" << station.process().Transcript();
    EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "Detector Number:")) << c.label;
    EXPECT_EQ(station.process().CountLines(Stream::Out, c.out_line), 1u) << c.label;
    EXPECT_EQ(station.Stop(), 0) << c.label;
  }
}

TEST(Station, CommandLine) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {"help", {"--help"}, 0, "Usage: orvanwatch"},
      {"version", {"--version"}, 0, "orvanwatch "},
      {"unknown option", {"--bogus"}, 2, "unknown option: --bogus"},
      {"missing profile file", {"--headless", "--simulated-card=/nonexistent/card.ini"}, 4, "Error opening Skyrana card"},
  };
  // One home serves all cases; each case runs its own process.
  TempHome home;
  for (const auto& c : cases) {
    std::vector<std::string> argv{BuiltProgram("station/console/orvanwatch")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess program(argv, home.Environment());
    EXPECT_EQ(program.Wait(), c.status) << c.label << "\n" << program.Transcript();
    EXPECT_NE(program.Transcript().find(c.text), std::string::npos) << c.label << "\n" << program.Transcript();
  }
}


// The card is held by whoever opens it first: a display program driving it
// itself, or a station. The second one fails cleanly.
TEST(Station, CardHeldByADisplayProgramIsNotOpenedAndTheReverse) {
  StationProcess station("StrikeIntervalMs=0\n");
  const std::string nowhere = UniqueLoopbackAddress();  // no station answers there
  const std::vector<std::string> display_argv{BuiltProgram("tools/display_program/zephrin_display"), "--host",
                                              nowhere};
  // The display program is pointed at the same simulated card profile as the station.
  const auto display_env = station.home().Environment({"SKYRANA_SIMULATED_CARD=" + station.profile_path()});
  {
    ChildProcess display(display_argv, display_env);
    ASSERT_TRUE(display.WaitForLine(Stream::Out, "Card open.")) << display.Transcript();
    ASSERT_TRUE(station.Start(/*wait_until_listening=*/false));
    EXPECT_EQ(station.process().Wait(), 4) << station.process().Transcript();
    EXPECT_EQ(station.process().CountLines(Stream::Err, "Kestrane Orvan Detector: Error opening Skyrana card"), 1u);
  }
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ChildProcess display(display_argv, display_env);
  // Now the station holds the card, so the display program exits with status 1.
  EXPECT_EQ(display.Wait(), 1) << display.Transcript();
  EXPECT_EQ(display.CountLines(Stream::Err, "Card open failed."), 1u) << display.Transcript();
  EXPECT_EQ(station.Stop(), 0);
}

}  // namespace
}  // namespace orvan::testing
