// The status page in a real browser: headless Chromium opens the page of a
// station on the simulated card with the recorded receiver's fix, and reads
// what the page's scripts made of the live stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e_status/devtools_client.h"
#include "tests/e2e_status/status_station.h"

namespace orvan::testing {
namespace {

using Json = nlohmann::json;
using Stream = ChildProcess::Stream;

std::string Quoted(const std::string& text) { return Json(text).dump(); }

std::string TextOf(const std::string& id) { return "document.getElementById(" + Quoted(id) + ").textContent"; }

std::string NewestLogLine(const StationProcess& station) {
  const auto lines = const_cast<StationProcess&>(station).process().Lines(Stream::Out);
  return lines.empty() ? "" : lines.back();
}

TEST(StatusPageInABrowser, ShowsTheStationLiveAndFindsItAgainAfterARestart) {
  const std::string program = HeadlessBrowser::FindProgram();
  if (program.empty()) GTEST_SKIP() << "no chromium installed";

  StationProcess station(std::string(kFixtureCard) + "StrikeIntervalMs=1500\n");
  WriteStatusConfiguration(station, {{"127.0.0.1:1", "not-shown"}});
  ASSERT_TRUE(StartWithStatusPage(station)) << station.process().Transcript();

  HeadlessBrowser browser(program);
  ASSERT_TRUE(browser.started()) << browser.Transcript();
  ASSERT_TRUE(browser.Open(StatusUrl(station))) << browser.Transcript();
  ASSERT_TRUE(browser.WaitUntil("document.getElementById('link-state').textContent === 'Live'", 20s))
      << browser.Evaluate("document.body.innerText").value_or(Json()).dump();
  // Set once: still there at the end means the page was never reloaded.
  ASSERT_TRUE(browser.Evaluate("window.loadedOnce = true").has_value());

  // What the window shows, in its formats.
  EXPECT_TRUE(browser.WaitUntil(TextOf("detector-number") + " === '4711'", 10s));
  EXPECT_TRUE(browser.WaitUntil(TextOf("gps-latitude") + " === " + Quoted(kFixtureLatitude), 10s))
      << browser.Evaluate(TextOf("gps-latitude")).value_or(Json()).dump();
  EXPECT_TRUE(browser.WaitUntil(TextOf("gps-longitude") + " === " + Quoted(kFixtureLongitude), 10s));
  EXPECT_TRUE(browser.WaitUntil(
      "Array.from(document.querySelectorAll('#connections tbody tr')).some(r => "
      "r.cells[0].textContent === '127.0.0.1' && r.cells[1].textContent === '1' && "
      "r.cells[2].textContent === 'Not Connected')",
      10s));
  EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('#gps-bars .bar').length === 12", 5s));
  // The newest Session Log line on top, as the station printed it (asked
  // again while lines keep coming).
  bool newest_on_top = false;
  for (int attempt = 0; attempt < 10 && !newest_on_top; ++attempt) {
    newest_on_top = browser.WaitUntil(
        "document.querySelector('#session-log li')?.textContent === " + Quoted(NewestLogLine(station)), 1s);
  }
  EXPECT_TRUE(newest_on_top) << NewestLogLine(station);
  // The waveform of the latest capture and, after the first 10 s rate tick,
  // the activity chart with its points.
  EXPECT_TRUE(browser.WaitUntil("window.orvanStatus.waveformChart !== null && "
                                "window.orvanStatus.waveformChart.numRows() === 512",
                                10s));
  EXPECT_TRUE(browser.WaitUntil("window.orvanStatus.activityChart !== null && "
                                "window.orvanStatus.activityChart.numRows() >= 1 && "
                                "document.querySelectorAll('#activity-chart canvas').length > 0",
                                25s));
  const auto text = browser.Evaluate("document.body.innerText");
  ASSERT_TRUE(text.has_value());
  for (const std::string& expected : {std::string("4711"), std::string(kFixtureLatitude),
                                      std::string(kFixtureLongitude), std::string("Not Connected"),
                                      std::string("Orvanwatch v1.0.0.0"), std::string("Orvan Started.")}) {
    EXPECT_NE(text->get<std::string>().find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text->get<std::string>().find("not-shown"), std::string::npos) << "no password on the page";

  // A new Session Log line arrives without a reload: a display client connects.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(9736);
  ::inet_pton(AF_INET, station.address().c_str(), &address.sin_addr);
  const int display_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(display_client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(browser.WaitUntil(
      "document.querySelector('#session-log li').textContent.includes('> Display client connection. (')", 10s));
  EXPECT_TRUE(browser.WaitUntil(TextOf("display-clients") + " === '1'", 10s));
  ::close(display_client);

  const std::string png = browser.Screenshot();
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  std::ofstream(std::string(ORVAN_BINARY_DIR) + "/status-page.png", std::ios::binary) << png;

  // A restart with another detector number: the open page finds the new
  // station by itself.
  ASSERT_EQ(station.Stop(), 0);
  EXPECT_TRUE(browser.WaitUntil(TextOf("link-state") + " !== 'Live'", 10s));
  std::string card = kFixtureCard;
  card.replace(card.find("DetectorNumber=4711"), 19, "DetectorNumber=4712");
  station.home().WriteFile("card.ini", "[SimulatedCard]\n" + card + "TraceFile=" + station.trace_path() + "\n");
  ASSERT_TRUE(StartWithStatusPage(station)) << station.process().Transcript();
  EXPECT_TRUE(browser.WaitUntil(TextOf("detector-number") + " === '4712'", 20s))
      << browser.Evaluate(TextOf("detector-number")).value_or(Json()).dump();
  EXPECT_TRUE(browser.WaitUntil(TextOf("link-state") + " === 'Live'", 5s));
  EXPECT_EQ(browser.Evaluate("window.loadedOnce === true").value_or(Json(false)), Json(true)) << "never reloaded";
  EXPECT_EQ(station.Stop(), 0);
}

}  // namespace
}  // namespace orvan::testing
