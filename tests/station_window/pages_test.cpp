// The pages of the operator window, off screen.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/sync/tick_clock.h"
#include "station/base/session_log.h"
#include "station/window/activity_page.h"
#include "station/window/connections_page.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/strip_chart.h"
#include "station/window/wall_clock.h"
#include "tests/station_window/qt_environment.h"
#include "tests/support/fake_front_end.h"

namespace orvan::testing {
namespace {

// Builds a calendar time from a full year and a 1-based month, e.g. (2009, 3, 15, ...) stores
// tm_year 109 and tm_mon 2. The rest of the struct is zero, tm_isdst included, so LocalMoment
// overrides that field before handing it to mktime.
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
  // The top row reads exactly as FormatSessionLogLine makes it, which ties the page's text to the
  // shared log format.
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
  // The worker is joined before any event is processed, so AppendLine may only queue its line. A
  // call that waited for the window thread would hang this join.
  std::thread worker([&] {
    for (int n = 0; n < 3; ++n) page.AppendLine("from a worker " + std::to_string(n));
    finished = true;
  });
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(page.LineCount(), 0) << "the page changes only on its own thread";

  // Processing events delivers the three queued lines. Each lands on top, so worker 2 ends in row
  // 0 and worker 0 in row 2.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.LineCount() == 3; }));
  EXPECT_NE(page.Line(0).find("> from a worker 2"), std::string::npos) << page.Line(0);
  EXPECT_NE(page.Line(2).find("> from a worker 0"), std::string::npos) << page.Line(2);
}

// Checks the header texts and column widths first. Then three AddServer calls that differ only in
// letter case or port make one row, and it keeps the first port.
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
  // A status for a name with no row, or for the empty name, adds no row and changes neither
  // existing one.
  page.SetServerStatus("unknown.example.net", "Connected");
  page.SetServerStatus("", "Not Connected");  // a free slot
  ASSERT_EQ(page.RowCount(), 2);
  EXPECT_EQ(page.Cell(0, 2), "Connected");
  EXPECT_EQ(page.Cell(1, 2), "");

  // Removing a name with no row leaves both rows; the case-blind removal below takes the first row
  // out.
  page.RemoveServer("unknown.example.net");
  EXPECT_EQ(page.RowCount(), 2);
  page.RemoveServer("Cp.Example.Net");
  ASSERT_EQ(page.RowCount(), 1);
  EXPECT_EQ(page.Cell(0, 0), "10.1.2.3");
}

// FormatAngle takes milliarcseconds: 163815000 is 45 × 3600000 plus 1815000, which is 30 minutes
// (1800000) and 15 seconds. 3599999 shows 59' 59", so seconds are cut, not rounded. FormatHeight
// takes centimetres: 10000 cm is 100.0 m and 328 ft, and -3048 cm is -30.5 m and -100 ft.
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
  // Month, day, hour, minute and second are each padded to two digits.
  EXPECT_EQ(FormatGpsDateTime(status), "03/05/2009   --   07:08:09 GMT");
}

TEST(GpsPage, ShowsAStatusWithBarsGreenWhileTracking) {
  TestApplication();
  ManualTickClock clock;
  ManualTimerHost timers(clock);
  CGpsPage page(timers);
  // Before any status the texts read "Unknown" or "0" and bar 1 is black.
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
  // A leap second of 60 is shown as given, not carried into the next minute.
  status.second = 60;
  status.latitude_mas = 163815000;
  status.latitude_hemisphere = 'N';
  // 271234567 mas is 75° (270000000) plus 1234567: 20 minutes (1200000) and 34 seconds.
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
  // Bars count from 1 for channels[0]. The value 150 is held at 100, and green follows the flags.
  // Bar 3 has value 100 but only flag 0x0001 and stays grey, while bar 12 with 0x0801 is green.
  EXPECT_EQ(page.BarValue(1), 100) << "above 100 is a full bar";
  EXPECT_EQ(page.BarColor(1), QColor(0, 255, 0));
  EXPECT_EQ(page.BarValue(2), 0);
  EXPECT_EQ(page.BarColor(2), QColor(190, 190, 190));
  EXPECT_EQ(page.BarValue(3), 100);
  EXPECT_EQ(page.BarColor(3), QColor(190, 190, 190));
  EXPECT_EQ(page.BarValue(12), 42);
  EXPECT_EQ(page.BarColor(12), QColor(0, 255, 0));
}

// The refresh timer runs through the injected ManualTimerHost. It is set, at 3000 ms, only while
// the page is shown, so no real time passes.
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

// The process in one time zone for the length of a test: the chart's labels
// and the calendar are local. A POSIX rule needs no zone files.
class LocalZone {
 public:
  // Saves the caller's TZ, if there is one, for the destructor. tzset makes the C library read the
  // new zone at once, so mktime and localtime follow it.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    // With no earlier TZ the variable is removed again rather than left set.
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The POSIX rule gives standard time one hour east of UTC. Summer time runs from the last Sunday
// of March at the default 02:00 to the last Sunday of October at 03:00.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = LocalTime(year, month, day, hour, minute, second);
  // -1 lets mktime decide whether summer time holds at that local moment, so 09:05 on 1 July is
  // read as CEST.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Each case puts year, month, leap-day or clock-change boundaries inside two hours of points.
// Every step must stay 10 s wide and the chart exactly one day wide. On 29 March the hour from
// 02:00 does not exist locally, so 03:15 is only 75 real minutes after 01:00.
TEST(ActivityPage, TheTimeAxisRunsOnEvenlyThroughYearAndMonthEnds) {
  TestApplication();
  LocalZone zone(kCentralEurope);
  struct Case {
    const char* label;
    std::time_t start;        // an hour before the boundary
    std::time_t after;        // a moment after it
    const char* after_label;  // its local time as the chart labels it
  } cases[] = {
      {"31 December to 1 January", LocalMoment(2008, 12, 31, 23, 0, 0), LocalMoment(2009, 1, 1, 0, 30, 0), "12:30"},
      {"28 February to 1 March", LocalMoment(2009, 2, 28, 23, 0, 0), LocalMoment(2009, 3, 1, 0, 30, 0), "12:30"},
      {"29 February to 1 March of a leap year", LocalMoment(2008, 2, 29, 23, 0, 0),
       LocalMoment(2008, 3, 1, 0, 30, 0), "12:30"},
      {"30 April to 1 May", LocalMoment(2009, 4, 30, 23, 0, 0), LocalMoment(2009, 5, 1, 0, 30, 0), "12:30"},
      {"the night the clocks go forward", LocalMoment(2009, 3, 29, 1, 0, 0), LocalMoment(2009, 3, 29, 3, 15, 0),
       "03:15"},
  };
  // Ten seconds in days, the unit of the x axis that ChartDayNumber gives.
  constexpr double kTenSeconds = 10.0 / 86400;
  for (const auto& c : cases) {
    ManualWallClock clock(c.start);
    CActivityPage page(clock);
    CStrip& strip = page.strip();
    // Started an hour before the boundary, the chart spans exactly a day.
    EXPECT_NEAR(strip.x_last() - strip.x_first(), 1.0, 1e-9) << c.label;
    // The right edge starts at the starting moment, so the day spans from one day before it.
    EXPECT_DOUBLE_EQ(strip.x_last(), ChartDayNumber(c.start)) << c.label;

    // Two hours of points, one every 10 s, across the boundary.
    for (int n = 0; n < 720; ++n) {
      clock.Advance(10);
      // The clock moves before each point, so point n stands at start + (n + 1) × 10 s.
      page.AddActivityPoint(n % 7);
    }
    const auto& points = strip.points();
    ASSERT_EQ(points.size(), 720u) << c.label;
    double widest_step = 0, narrowest_step = 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
      widest_step = std::max(widest_step, points[i].x - points[i - 1].x);
      narrowest_step = std::min(narrowest_step, points[i].x - points[i - 1].x);
    }
    EXPECT_NEAR(widest_step, kTenSeconds, 1e-9) << c.label << ": the axis jumped forward";
    EXPECT_NEAR(narrowest_step, kTenSeconds, 1e-9) << c.label << ": the axis went back";
    EXPECT_DOUBLE_EQ(strip.x_last(), points.back().x) << c.label;
    EXPECT_NEAR(strip.x_last() - strip.x_first(), 1.0, 1e-9) << c.label << ": still 24 hours wide";
    // Labels use a 12-hour clock, so 00:30 reads "12:30".
    EXPECT_EQ(strip.Label(ChartDayNumber(c.after)), c.after_label) << c.label;
  }
}

TEST(StripChart, LabelsShowTheLocalTimeOfDay) {
  TestApplication();
  LocalZone zone(kCentralEurope);
  CStrip strip;
  struct Case {
    std::time_t when;
    const char* label;
  } cases[] = {
      {LocalMoment(2009, 3, 15, 12, 0, 0), "12:00"},  {LocalMoment(2009, 3, 15, 12, 30, 0), "12:30"},
      {LocalMoment(2009, 3, 15, 13, 45, 0), "01:45"}, {LocalMoment(2009, 3, 16, 0, 0, 0), "12:00"},
      {LocalMoment(2009, 7, 1, 9, 5, 0), "09:05"},    // summer time
  };
  // 13:45 reads "01:45" and midnight "12:00": hours run 1 to 12 with a leading zero and no AM/PM
  // mark.
  for (const auto& c : cases) EXPECT_EQ(strip.Label(ChartDayNumber(c.when)), c.label) << c.when;
  // ChartMoment gives back the whole-second moment that ChartDayNumber was given.
  EXPECT_EQ(ChartMoment(ChartDayNumber(1237116600)), 1237116600);
}

TEST(StripChart, KeepsAtMost8640PointsAndScrollsWithTheNewest) {
  TestApplication();
  ManualWallClock clock(1237116600);
  CActivityPage page(clock);
  CStrip& strip = page.strip();
  // 8640 is 86400 / 10, one day of points at one every 10 s.
  EXPECT_EQ(strip.capacity(), 8640u);
  EXPECT_DOUBLE_EQ(strip.y_low(), 0.0);
  EXPECT_DOUBLE_EQ(strip.y_high(), 50.0);
  // Grid lines every 1/48 day, that is every 30 minutes.
  EXPECT_DOUBLE_EQ(strip.grid_interval(), 1.0 / 48);
  EXPECT_EQ(strip.trace_color(), QColor(0, 0, 255));

  for (int n = 0; n < 9000; ++n) {
    clock.Advance(10);
    page.AddActivityPoint(n % 50);
  }
  ASSERT_EQ(strip.points().size(), 8640u);
  // 9000 points less 8640 drops 360. The first point kept is n = 360, and it was added at start +
  // 361 × 10 s because the clock moves first.
  EXPECT_DOUBLE_EQ(strip.points().front().x, ChartDayNumber(1237116600 + 361 * 10)) << "the oldest 360 fell off";
  EXPECT_DOUBLE_EQ(strip.points().back().x, ChartDayNumber(clock.Now()));
  // The last value is 8999 % 50, which is 49.
  EXPECT_DOUBLE_EQ(strip.points().back().y, 8999 % 50);
  EXPECT_DOUBLE_EQ(strip.x_last(), ChartDayNumber(clock.Now()));
  EXPECT_NEAR(strip.x_last() - strip.x_first(), 1.0, 1e-9);
  // Drawing the full chart must not fail.
  EXPECT_FALSE(page.grab().isNull());
}

// The highest row of the trace colour in a column of a drawn chart, or -1.
int TopOfTrace(const QImage& image, int column) {
  // Scans from the top so the first match is the highest row. Only pixels of exactly the trace
  // colour count.
  for (int row = 0; row < image.height(); ++row) {
    if (image.pixelColor(column, row) == QColor(0, 0, 255)) return row;
  }
  return -1;
}

// Values inside the set 0 to 50 keep that range. Otherwise the axis grows past the extreme: 73
// gives 80, 51 gives 60, 1234 gives 1250, and -3 with 10 gives -20 to 60. The step must stay
// positive.
TEST(StripChart, TheYAxisGrowsToTakeEveryValueShown) {
  TestApplication();
  struct Case {
    const char* label;
    std::vector<double> values;
    double low, high;
  } cases[] = {
      {"no points: the set range", {}, 0, 50},
      {"quiet: the set range", {0, 12, 49.5, 50}, 0, 50},
      {"a storm of 73", {3, 73, 20}, 0, 80},
      {"just over the top", {51}, 0, 60},
      {"a storm of 1234", {1234, 5}, 0, 1250},
      {"below zero as well", {-3, 10}, -20, 60},
  };
  for (const auto& c : cases) {
    CStrip strip;
    // The x range 100 to 101 is one day; the points from 100.51 lie inside it.
    strip.SetXRange(100, 101);
    strip.SetYRange(0, 50);
    double x = 100.5;
    for (double value : c.values) strip.AddPoint(x += 0.01, value);
    const CStrip::YAxis axis = strip.ShownYAxis();
    EXPECT_DOUBLE_EQ(axis.low, c.low) << c.label;
    EXPECT_DOUBLE_EQ(axis.high, c.high) << c.label;
    for (double value : c.values) {
      EXPECT_LE(axis.low, value) << c.label;
      EXPECT_GE(axis.high, value) << c.label;
    }
    EXPECT_GT(axis.step, 0) << c.label;
  }

  // Drawn: values of 100 and 200 stand at different heights, and neither
  // runs along the top of the plot.
  CStrip strip;
  strip.resize(400, 200);
  strip.SetXRange(100, 101);
  strip.SetYRange(0, 50);
  // Ten points at 100 stand in the left half and ten at 200 in the right, on a 400 by 200 widget.
  for (int n = 0; n < 10; ++n) strip.AddPoint(100.2 + n * 0.01, 100);
  for (int n = 0; n < 10; ++n) strip.AddPoint(100.6 + n * 0.01, 200);
  const QImage image = strip.grab().toImage();
  int top_100 = -1, top_200 = -1;
  for (int column = 0; column < image.width(); ++column) {
    const int top = TopOfTrace(image, column);
    if (top < 0) continue;
    // The lowest top in the left half and the highest in the right pick each flat run of the
    // trace. This skips the rising segment that joins the two runs.
    if (column < image.width() / 2) top_100 = std::max(top_100, top);
    else top_200 = top_200 < 0 ? top : std::min(top_200, top);
  }
  ASSERT_GE(top_100, 0);
  ASSERT_GE(top_200, 0);
  // A gap over 40 pixels shows that the axis grew past 200, so neither value sits flat against the
  // top edge.
  EXPECT_GT(top_100 - top_200, 40) << "200 is drawn well above 100";

  // Once the storm has scrolled out of the 24 hours, the set range is back.
  strip.AddPoint(102.5, 4);
  // A point at 102.5 moves the one-day window past both runs, so the axis falls back to the set
  // high of 50.
  EXPECT_DOUBLE_EQ(strip.ShownYAxis().high, 50);
}

}  // namespace
}  // namespace orvan::testing
