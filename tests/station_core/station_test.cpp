/*
 * Drives a Station through StationBench, which supplies the simulated card and fake timers, log,
 * prompter, pages and connections, and checks start-up order, the two card failures that end
 * start-up, timer-driven captures and shutdown. Time moves only through bench.Advance, so each
 * capture count follows from the intervals the first test reads back: poll 50 ms, rate 10 s,
 * periodic trigger 300 s. The first poll takes the start-up capture, which brings the detector
 * number and starts the inbox timer.
 */
#include "station/core/station.h"

#include <gtest/gtest.h>

#include "tests/station_core/station_bench.h"

namespace orvan {
namespace {

using testing::StationBench;

TEST(Station, StartsInOrderAndTheFirstCaptureBringsTheDetectorNumber) {
  StationBench bench;
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  auto& fake = bench.fake();
  // Exactly these two lines, in this order, with nothing logged before the first capture.
  EXPECT_EQ(fake.log.lines(),
            (std::vector<std::string>{"Orvan Started.", "Listening for display clients on 127.0.0.1 @ 9736"}));
  EXPECT_EQ(fake.timers.Interval(timer_id::kPoll), 50u);
  EXPECT_EQ(fake.timers.Interval(timer_id::kRate), 10000u);
  EXPECT_EQ(fake.timers.Interval(timer_id::kPeriodicTrigger), 300000u);
  EXPECT_FALSE(fake.timers.IsSet(timer_id::kInbox)) << "connections start only after the first capture";
  EXPECT_FALSE(fake.pages.detector_number.has_value());
  EXPECT_TRUE(fake.prompter.messages.empty());
  ASSERT_NE(bench.card(), nullptr);
  EXPECT_EQ(bench.card()->start_writes(), 1u);

  bench.Advance(50);
  // The detector number arrives with the first capture at the first 50 ms poll, and only then is
  // the inbox timer set, at 500 ms.
  EXPECT_EQ(fake.pages.detector_number, 4321);
  EXPECT_EQ(fake.timers.Interval(timer_id::kInbox), 500u);
  EXPECT_EQ(bench.card()->captures_taken(), 1u);
}

TEST(Station, NoCardEndsBeforeAnyConfigurationIsWritten) {
  sim::SimulatedCardSettings absent = StationBench::NoSpontaneousStrikes();
  absent.present = false;
  // With write_ini false the test can show that a failed start creates no orvan.ini.
  StationBench bench(absent, /*write_ini=*/false);
  EXPECT_EQ(bench.station().Start(), Station::StartResult::NoCard);
  ASSERT_EQ(bench.fake().prompter.messages.size(), 1u);
  EXPECT_EQ(bench.fake().prompter.messages[0].text, "Error opening Skyrana card");
  EXPECT_EQ(bench.fake().prompter.messages[0].caption, "Kestrane Orvan Detector");
  EXPECT_FALSE(bench.IniExists());
  EXPECT_FALSE(bench.fake().timers.IsSet(timer_id::kPoll));
}

TEST(Station, NoTimestampOptionClosesTheCardAndEnds) {
  sim::SimulatedCardSettings no_gps = StationBench::NoSpontaneousStrikes();
  no_gps.timestamp_option = false;
  StationBench bench(no_gps, /*write_ini=*/false);
  EXPECT_EQ(bench.station().Start(), Station::StartResult::NoTimestampOption);
  ASSERT_EQ(bench.fake().prompter.messages.size(), 1u);
  EXPECT_EQ(bench.fake().prompter.messages[0].text, "Timestamp Option is not installed!");
  // This caption differs from the no-card one; each message is pinned as the station shows it.
  EXPECT_EQ(bench.fake().prompter.messages[0].caption, "Orvan Detector");
  EXPECT_FALSE(bench.station().card().opened());
  EXPECT_FALSE(bench.station().card().IsCaptureReady()) << "the card is closed";
  EXPECT_FALSE(bench.IniExists());
}

TEST(Station, PeriodicTriggerCountsAsActivityEveryFiveMinutes) {
  StationBench bench;
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  bench.Advance(310000);
  EXPECT_EQ(bench.card()->captures_taken(), 2u);  // the first capture and one periodic
  const auto& points = bench.fake().pages.activity_points;
  // One activity point per 10 s rate tick over 310 s gives 31 points; index 0 holds the start-up
  // capture and index 30 the periodic capture forced at 300 s.
  ASSERT_EQ(points.size(), 31u);
  EXPECT_EQ(points[0], 1.0) << "the first capture is counted";
  EXPECT_EQ(points[10], 0.0);
  EXPECT_EQ(points[30], 1.0) << "the capture forced at 300 s is counted";
}

TEST(Station, GpsRefreshCapturesGoNowhereAndAreNotCounted) {
  StationBench bench;
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  bench.Advance(50);
  // Set after the first capture, the 3000 ms refresh fires 25 times in 75 s, yet no activity point
  // exceeds 1 and the last is 0, so refresh captures are not counted.
  bench.fake().timers.SetTimer(timer_id::kGpsRefresh, 3000);
  bench.Advance(75000);
  EXPECT_EQ(bench.card()->captures_taken(), 26u);  // the first capture and 25 refreshes
  for (double point : bench.fake().pages.activity_points) EXPECT_LE(point, 1.0);
  EXPECT_EQ(bench.fake().pages.activity_points.back(), 0.0) << "only the first capture ever counted";
}

TEST(Station, StopAndExitAsksAndOnlyYesStops) {
  StationBench bench;
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  // A "no" answer leaves the periodic trigger timer running; both calls ask the same question.
  bench.fake().prompter.answer_yes = false;
  EXPECT_FALSE(bench.station().StopAndExit());
  EXPECT_TRUE(bench.fake().timers.IsSet(timer_id::kPeriodicTrigger));
  bench.fake().prompter.answer_yes = true;
  EXPECT_TRUE(bench.station().StopAndExit());
  EXPECT_FALSE(bench.fake().timers.IsSet(timer_id::kPeriodicTrigger));
  EXPECT_EQ(bench.fake().prompter.questions,
            (std::vector<std::string>{"Are you sure you want to stop your Orvan Detector?",
                                      "Are you sure you want to stop your Orvan Detector?"}));
}

TEST(Station, ShutdownStopsThePollTimerAndClosesTheCard) {
  StationBench bench;
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  // Advancing past the first capture sets the inbox timer, so Shutdown is seen clearing it as well
  // as the poll timer.
  bench.Advance(50);
  bench.station().Shutdown();
  EXPECT_FALSE(bench.fake().timers.IsSet(timer_id::kPoll));
  EXPECT_FALSE(bench.fake().timers.IsSet(timer_id::kInbox));
  EXPECT_FALSE(bench.station().card().IsCaptureReady());
}

TEST(Station, ConfiguredServersShowNotConnectedAndAreRefreshedEverySecond) {
  StationBench bench;
  // Port 1 on loopback refuses at once; the slot keeps waiting to retry.
  bench.home().WriteFile("config/orvan/orvan.ini",
                         "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=1\nServerEntry0=127.0.0.1:1\n"
                         "ServerPassword0=secret\n");
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  bench.Advance(50);
  const auto* row = bench.fake().connections.Find("127.0.0.1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->port, "1");
  EXPECT_EQ(row->status, "Not Connected");
  // Overwriting the row with "stale" shows that the one-second refresh writes the status back.
  bench.fake().connections.SetServerStatus("127.0.0.1", "stale");
  bench.Advance(1000);
  EXPECT_EQ(bench.fake().connections.Find("127.0.0.1")->status, "Not Connected");
  bench.station().Shutdown();
}

}  // namespace
}  // namespace orvan
