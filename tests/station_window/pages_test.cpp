// The pages of the operator window, off screen.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "platform/sync/tick_clock.h"
#include "station/base/session_log.h"
#include "station/window/activity_page.h"
#include "station/window/connections_page.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/strip_chart.h"
#include "tests/station_window/qt_environment.h"
#include "tests/support/fake_front_end.h"

namespace orvan::testing {
namespace {

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(SessionLogPage, NewestOnTopAndAtMost2000Lines) {
  TestApplication();
  CSessionLogPage page;
  const std::time_t when = 1237120200;  // any fixed moment
  for (int n = 0; n < CSessionLogPage::kMaxLines; ++n) page.InsertLine("line " + std::to_string(n), when);
  ASSERT_EQ(page.LineCount(), 2000);
  EXPECT_NE(page.Line(1999).find("> line 0"), std::string::npos) << page.Line(1999);

  page.InsertLine("newest", when);
  EXPECT_EQ(page.LineCount(), 2000);
  EXPECT_EQ(page.Line(0), FormatSessionLogLine("newest", when));
  EXPECT_NE(page.Line(1999).find("> line 1"), std::string::npos) << "the oldest line fell off: " << page.Line(1999);

  page.Clear();
  EXPECT_EQ(page.LineCount(), 0);
}

TEST(SessionLogPage, AppendLineFromAnotherThreadNeverWaitsForTheWindow) {
  TestApplication();
  CSessionLogPage page;
  // The window thread is busy (it runs no events) while the worker appends:
  // the worker must finish all the same.
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int n = 0; n < 3; ++n) page.AppendLine("from a worker " + std::to_string(n));
    finished = true;
  });
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(page.LineCount(), 0) << "the page changes only on its own thread";

  ASSERT_TRUE(ProcessEventsUntil([&] { return page.LineCount() == 3; }));
  EXPECT_NE(page.Line(0).find("> from a worker 2"), std::string::npos) << page.Line(0);
  EXPECT_NE(page.Line(2).find("> from a worker 0"), std::string::npos) << page.Line(2);
}

TEST(ConnectionsPage, RowsAreKeyedByServerWithoutRegardToCase) {
  TestApplication();
  CConnectionsPage page;
  ASSERT_EQ(page.list()->columnCount(), 3);
  EXPECT_EQ(page.list()->headerItem()->text(0).toStdString(), "Server");
  EXPECT_EQ(page.list()->headerItem()->text(1).toStdString(), "Port");
  EXPECT_EQ(page.list()->headerItem()->text(2).toStdString(), "Status");
  EXPECT_EQ(page.list()->columnWidth(0), 150);
  EXPECT_EQ(page.list()->columnWidth(1), 50);
  EXPECT_EQ(page.list()->columnWidth(2), 120);

  page.AddServer("cp.example.net", "9734");
  page.AddServer("cp.example.net", "9999");
  page.AddServer("CP.Example.NET", "1234");
  ASSERT_EQ(page.RowCount(), 1);
  EXPECT_EQ(page.Cell(0, 0), "cp.example.net");
  EXPECT_EQ(page.Cell(0, 1), "9734") << "the first port stays";
  EXPECT_EQ(page.Cell(0, 2), "");

  page.AddServer("10.1.2.3", "9734");
  page.SetServerStatus("CP.EXAMPLE.net", "Connected");
  page.SetServerStatus("unknown.example.net", "Connected");
  page.SetServerStatus("", "Not Connected");  // a free slot
  ASSERT_EQ(page.RowCount(), 2);
  EXPECT_EQ(page.Cell(0, 2), "Connected");
  EXPECT_EQ(page.Cell(1, 2), "");

  page.RemoveServer("unknown.example.net");
  EXPECT_EQ(page.RowCount(), 2);
  page.RemoveServer("Cp.Example.Net");
  ASSERT_EQ(page.RowCount(), 1);
  EXPECT_EQ(page.Cell(0, 0), "10.1.2.3");
}

TEST(GpsPage, TextsOfAStatus) {
  struct Case {
    const char* label;
    std::string shown;
    std::string expected;
  } cases[] = {
      {"latitude 45 30 15 north", FormatAngle(163815000, 'N'), "N 45\u00b0 30' 15\""},
      {"longitude just under a degree", FormatAngle(3599999, 'W'), "W 0\u00b0 59' 59\""},
      {"height 10000 cm", FormatHeight(10000), "328 ft. (100.0 m.)"},
      {"height below sea level", FormatHeight(-3048), "-100 ft. (-30.5 m.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.label;

  GpsStatus status;
  status.valid = true;
  status.month = 3;
  status.day = 5;
  status.year = 2009;
  status.hour = 7;
  status.minute = 8;
  status.second = 9;
  EXPECT_EQ(FormatGpsDateTime(status), "03/05/2009   --   07:08:09 GMT");
}

TEST(GpsPage, ShowsAStatusWithBarsGreenWhileTracking) {
  TestApplication();
  ManualTickClock clock;
  ManualTimerHost timers(clock);
  CGpsPage page(timers);
  EXPECT_EQ(page.Text(0), "Unknown");
  EXPECT_EQ(page.Text(1), "0");
  EXPECT_EQ(page.Text(3), "Unknown");
  EXPECT_EQ(page.Text(5), "0");
  EXPECT_EQ(page.BarColor(1), QColor(Qt::black));

  GpsStatus status;
  status.valid = true;
  status.month = 12;
  status.day = 31;
  status.year = 2008;
  status.hour = 23;
  status.minute = 59;
  status.second = 60;
  status.latitude_mas = 163815000;
  status.latitude_hemisphere = 'N';
  status.longitude_mas = 271234567;
  status.longitude_hemisphere = 'W';
  status.height_cm = 10000;
  status.satellites_visible = 11;
  status.satellites_tracked = 7;
  status.channels[0] = {150, GpsChannel::kTrackingBit};
  status.channels[1] = {0, 0};
  status.channels[2] = {100, 0x0001};
  status.channels[11] = {42, 0x0801};
  page.ShowGpsStatus(status);

  EXPECT_EQ(page.Text(0), "12/31/2008   --   23:59:60 GMT");
  EXPECT_EQ(page.Text(1), "11");
  EXPECT_EQ(page.Text(2), "7");
  EXPECT_EQ(page.Text(3), "N 45\u00b0 30' 15\"");
  EXPECT_EQ(page.Text(4), "W 75\u00b0 20' 34\"");
  EXPECT_EQ(page.Text(5), "328 ft. (100.0 m.)");
  EXPECT_EQ(page.BarValue(1), 100) << "above 100 is a full bar";
  EXPECT_EQ(page.BarColor(1), QColor(0, 255, 0));
  EXPECT_EQ(page.BarValue(2), 0);
  EXPECT_EQ(page.BarColor(2), QColor(190, 190, 190));
  EXPECT_EQ(page.BarValue(3), 100);
  EXPECT_EQ(page.BarColor(3), QColor(190, 190, 190));
  EXPECT_EQ(page.BarValue(12), 42);
  EXPECT_EQ(page.BarColor(12), QColor(0, 255, 0));
}

TEST(GpsPage, ShownPageRunsTheRefreshTimerAndHiddenPageKillsIt) {
  TestApplication();
  ManualTickClock clock;
  ManualTimerHost timers(clock);
  CGpsPage page(timers);
  EXPECT_FALSE(page.IsVisible());
  EXPECT_FALSE(timers.IsSet(timer_id::kGpsRefresh));

  page.show();
  EXPECT_TRUE(page.IsVisible());
  ASSERT_TRUE(timers.IsSet(timer_id::kGpsRefresh));
  EXPECT_EQ(timers.Interval(timer_id::kGpsRefresh), 3000u);

  page.hide();
  EXPECT_FALSE(page.IsVisible());
  EXPECT_FALSE(timers.IsSet(timer_id::kGpsRefresh));
}

TEST(StripChart, ChartDayNumbers) {
  struct Case {
    const char* label;
    std::tm when;
    double expected;
  } cases[] = {
      {"noon on 15 March 2009", LocalTime(2009, 3, 15, 12, 0, 0), 3361.5},
      {"12:30:00 on 15 March 2009", LocalTime(2009, 3, 15, 12, 30, 0), 3361.5 + 30.0 / 1440},
      {"midnight, 1 January 2000", LocalTime(2000, 1, 1, 0, 0, 0), 0.0},
      {"23:59:59 on 28 February 2009", LocalTime(2009, 2, 28, 23, 59, 59), 3285 + 31 + 27 + 86399.0 / 86400},
      {"00:00:00 on 1 March 2009", LocalTime(2009, 3, 1, 0, 0, 0), 3285 + 62.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ChartDayNumber(c.when), c.expected) << c.label;
  // Every month counts 31 days: the axis jumps by three days at the end of February.
  EXPECT_GT(ChartDayNumber(LocalTime(2009, 3, 1, 0, 0, 0)) - ChartDayNumber(LocalTime(2009, 2, 28, 23, 59, 59)),
            3.0 - 1e-9);
}

TEST(StripChart, KeepsAtMost8640PointsAndScrollsWithTheNewest) {
  TestApplication();
  CActivityPage page;
  CStrip& strip = page.strip();
  EXPECT_EQ(strip.capacity(), 8640u);
  EXPECT_DOUBLE_EQ(strip.y_low(), 0.0);
  EXPECT_DOUBLE_EQ(strip.y_high(), 50.0);
  EXPECT_DOUBLE_EQ(strip.grid_interval(), 1.0 / 48);
  EXPECT_EQ(strip.trace_color(), QColor(0, 0, 255));
  EXPECT_EQ(strip.Label(3361.5), "12:00");
  EXPECT_EQ(strip.Label(3361.5 + 30.0 / 1440), "12:30");
  EXPECT_EQ(strip.Label(3361.0 + 13.75 / 24), "01:45");

  const double start = 5000.0;
  strip.SetXRange(start - 1, start);
  for (int n = 0; n < 9000; ++n) strip.AddPoint(start + n / 8640.0, n % 50);
  ASSERT_EQ(strip.points().size(), 8640u);
  EXPECT_DOUBLE_EQ(strip.points().front().x, start + 360 / 8640.0) << "the oldest 360 fell off";
  EXPECT_DOUBLE_EQ(strip.points().back().x, start + 8999 / 8640.0);
  EXPECT_DOUBLE_EQ(strip.x_last(), start + 8999 / 8640.0);
  // A day by the calendar; up to four on the chart axis at the end of a short month.
  EXPECT_GE(strip.x_last() - strip.x_first(), 1.0 - 1e-9);
  EXPECT_LE(strip.x_last() - strip.x_first(), 4.0 + 1e-9);

  page.AddActivityPoint(7.5);
  EXPECT_EQ(strip.points().size(), 8640u);
  EXPECT_DOUBLE_EQ(strip.points().back().y, 7.5);
  EXPECT_NEAR(strip.points().back().x, ChartDayNumberNow(), 1.0 / 1440);
  // Drawing the full chart must not fail.
  page.resize(600, 300);
  EXPECT_FALSE(page.grab().isNull());
}

}  // namespace
}  // namespace orvan::testing
