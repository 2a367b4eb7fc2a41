// The status model: what the page, /api/status and /metrics are built from.
#include "station/status/status_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <iterator>
#include <nlohmann/json.hpp>

#include "station/status/forwarding_front_end.h"
#include "tests/support/fake_front_end.h"

namespace orvan {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Wall and steady clocks that move only when told to.
struct ManualClocks {
  // A fixed wall-clock time in milliseconds since the Unix epoch; tests move it by hand.
  std::int64_t unix_ms = 1768980809000;  // 01/21/2026 07:33:29 UTC
  std::chrono::steady_clock::time_point steady{};
  // The lambdas capture this, so the ManualClocks must outlive the model that calls them.
  StatusClocks clocks() {
    return {[this] { return unix_ms; }, [this] { return steady; }};
  }
};

// A capture whose GPS block is the recorded receiver message ha_1.bin.
StrikeRecord RecordWithFixture(std::int16_t detector_number) {
  // Reads the whole fixture from the ORVAN_FIXTURES directory; EXPECT rather than ASSERT lets the
  // record be built even when the size is off.
  std::ifstream in(std::string(ORVAN_FIXTURES) + "/gps/ha_1.bin", std::ios::binary);
  const std::string message((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(message.size(), kGpsMessageSize);
  StrikeRecord record;
  // The first-port word i holds i % 256, with bit 0x100 set only at i == 100. The second-port word
  // holds 255 - i % 256. The waveform checks later rest on these values.
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    record.SetFirstPortWord(i, static_cast<std::uint16_t>((i % 256) | (i == 100 ? 0x100 : 0)));
    record.SetSecondPortWord(i, static_cast<std::uint16_t>(255 - i % 256));
  }
  for (std::size_t i = 0; i < message.size(); ++i) record.SetGpsBlockByte(i, static_cast<std::uint8_t>(message[i]));
  // Writes the detector number high byte first. For example, -7 is 0xFFF9, giving 0xFF at 155 and
  // 0xF9 at 156.
  record.SetGpsBlockByte(155, static_cast<std::uint8_t>(static_cast<std::uint16_t>(detector_number) >> 8));
  record.SetGpsBlockByte(156, static_cast<std::uint8_t>(detector_number & 0xFF));
  return record;
}

// State reparses StatusJson on each call, so every check sees a fresh snapshot of the model.
class StatusModelTest : public ::testing::Test {
 protected:
  ManualClocks clock;
  // Declared after clock, so the clocks the model calls are built before the model and destroyed
  // after it.
  StatusModel model{{"Orvanwatch v1.0.0.0", "1.0.0"}, clock.clocks()};
  Json State() { return Json::parse(model.StatusJson()); }
};

// The 2001st line pushes out the oldest. substr(19) skips the 19-character time stamp "MM/DD/YYYY
// HH:MM:SS".
TEST_F(StatusModelTest, SessionLogKeepsTheNewest2000LinesNewestFirstInThePageFormat) {
  for (int i = 0; i < 2001; ++i) model.AppendLine("line " + std::to_string(i));
  const Json log = State()["session_log"];
  ASSERT_EQ(log.size(), 2000u);
  EXPECT_EQ(log.front().get<std::string>().substr(19), "> line 2000");
  EXPECT_EQ(log.back().get<std::string>().substr(19), "> line 1");
  // "%m/%d/%Y %H:%M:%S" in local time, as the window stamps its lines.
  EXPECT_TRUE(std::regex_match(log.front().get<std::string>(),
                               std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d> line 2000)")));
}

// The steps build on one another, and each step compares the whole connections array. Server names
// match without regard to case, and the spelling from the first AddServer is kept. A second
// AddServer for the same name is ignored even with another port.
TEST_F(StatusModelTest, ConnectionsRowsFollowThePageRules) {
  struct Step {
    const char* label;
    std::function<void()> act;
    Json rows;
  } steps[] = {
      {"added rows start with an empty status", [&] { model.AddServer("cp.example", "9734"); },
       Json::parse(R"([{"server":"cp.example","port":"9734","status":""}])")},
      {"same server in other letters adds nothing", [&] { model.AddServer("CP.Example", "1"); },
       Json::parse(R"([{"server":"cp.example","port":"9734","status":""}])")},
      {"status found without regard to case", [&] { model.SetServerStatus("CP.EXAMPLE", "Connected"); },
       Json::parse(R"([{"server":"cp.example","port":"9734","status":"Connected"}])")},
      {"unknown server changes nothing", [&] { model.SetServerStatus("other", "Connected"); },
       Json::parse(R"([{"server":"cp.example","port":"9734","status":"Connected"}])")},
      {"rows keep their order", [&] { model.AddServer("b", "2"); },
       Json::parse(R"([{"server":"cp.example","port":"9734","status":"Connected"},
                       {"server":"b","port":"2","status":""}])")},
      {"removed without regard to case", [&] { model.RemoveServer("Cp.Example"); },
       Json::parse(R"([{"server":"b","port":"2","status":""}])")},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(State()["connections"], step.rows) << step.label;
  }
}

// Routing to display clients marks the capture as spontaneous; routing only to central processors
// marks it as forced.
TEST_F(StatusModelTest, ACaptureBringsTheGpsTextsOfTheWindowTheWaveformsAndTheKindCount) {
  model.OnCaptureRouted(RecordWithFixture(-7), {true, true});
  const Json state = State();
  const Json& gps = state["gps"];
  EXPECT_EQ(gps["date_time"], "01/21/2026   --   07:33:29 GMT");
  EXPECT_EQ(gps["latitude"], "N 52\u00b0 54' 37\"");
  EXPECT_EQ(gps["longitude"], "E 6\u00b0 52' 0\"");
  EXPECT_EQ(gps["height"], "183 ft. (55.9 m.)");
  EXPECT_EQ(gps["satellites_visible"], "7");
  EXPECT_EQ(gps["satellites_tracked"], "7");
  ASSERT_EQ(gps["channels"].size(), 12u);
  EXPECT_EQ(gps["channels"][0], Json::parse(R"({"signal_strength":49,"tracking":true})"));
  EXPECT_EQ(gps["channels"][4], Json::parse(R"({"signal_strength":0,"tracking":false})"));

  const Json& capture = state["capture"];
  // The count of captures that have replaced the shown waveform, starting at 1.
  EXPECT_EQ(capture["number"], 1);
  EXPECT_EQ(capture["kind"], "spontaneous");
  EXPECT_EQ(capture["gps_time"], "2026-01-21T07:33:29.000336301Z");
  ASSERT_EQ(capture["channel1"].size(), 512u);
  ASSERT_EQ(capture["channel2"].size(), 512u);
  ASSERT_EQ(capture["markers"].size(), 512u);
  // Entry 300 gives 300 % 256 = 44, the low byte of the first-port word.
  EXPECT_EQ(capture["channel1"][300], 300 % 256);
  EXPECT_EQ(capture["channel2"][3], 252) << "the low byte only: the high byte is the GPS stream";
  // Set from bit 0x100 of the first-port word, which was put only at index 100.
  EXPECT_EQ(capture["markers"][100], 1);
  EXPECT_EQ(capture["markers"][101], 0);
}

// Routing {false, false} counts as gps_refresh. Such a capture updates the counters but not the
// shown waveform, so number stays 2 and channel1[0] stays 0 rather than 0x42.
TEST_F(StatusModelTest, CapturesAreCountedByKindAndAGpsRefreshLeavesTheWaveformAlone) {
  model.OnCaptureRouted(RecordWithFixture(1), {false, true});   // forced
  model.OnCaptureRouted(RecordWithFixture(1), {true, true});    // spontaneous
  StrikeRecord refresh = RecordWithFixture(1);
  refresh.SetFirstPortWord(0, 0x42);
  model.OnCaptureRouted(refresh, {false, false});               // the GPS page's refresh goes nowhere
  const Json state = State();
  EXPECT_EQ(state["counters"]["captures"], Json::parse(R"({"spontaneous":1,"forced":1,"gps_refresh":1})"));
  EXPECT_EQ(state["capture"]["number"], 2);
  EXPECT_EQ(state["capture"]["kind"], "spontaneous");
  EXPECT_EQ(state["capture"]["channel1"][0], 0);
}

TEST_F(StatusModelTest, ABadGpsChecksumKeepsTheLastGoodTexts) {
  model.OnCaptureRouted(RecordWithFixture(1), {true, true});
  StrikeRecord spoiled = RecordWithFixture(1);
  // One flipped bit in the GPS block makes the message fail its check. The texts keep the last
  // good values, and that capture has no gps_time.
  spoiled.SetGpsBlockByte(15, spoiled.GpsBlockByte(15) ^ 0x40);
  model.OnCaptureRouted(spoiled, {true, true});
  EXPECT_EQ(State()["gps"]["latitude"], "N 52\u00b0 54' 37\"");
  EXPECT_TRUE(State()["capture"]["gps_time"].is_null());
}

// 8641 points, 10 s apart, leave 8640, which is 24 hours' worth; the first point is dropped. So
// the oldest time kept is the start plus 10000 ms.
TEST_F(StatusModelTest, ActivityKeeps24HoursOfPointsWithTheirTimes) {
  for (int i = 0; i < 8641; ++i) {
    model.AddActivityPoint(i % 7);
    clock.unix_ms += 10000;
  }
  const Json activity = State()["activity"];
  ASSERT_EQ(activity.size(), 8640u);
  EXPECT_EQ(activity.front()[0], 1768980809000 + 10000);
  EXPECT_EQ(activity.back()[1], 8640 % 7);
}

// Before any data arrives, detector_number, gps and capture are JSON null rather than absent or
// zero.
TEST_F(StatusModelTest, StateHasTheTypesTheReadmePromises) {
  const Json empty = State();
  EXPECT_TRUE(empty["detector_number"].is_null());
  EXPECT_TRUE(empty["gps"].is_null());
  EXPECT_TRUE(empty["capture"].is_null());
  EXPECT_EQ(empty["product_line"], "Orvanwatch v1.0.0.0");
  // The smallest 16-bit value must come back with its sign intact.
  model.SetDetectorNumber(-32768);
  EXPECT_EQ(State()["detector_number"], -32768);
  EXPECT_TRUE(State()["started_unix_ms"].is_number_integer());
  EXPECT_TRUE(State()["counters"]["display_clients"].is_number_unsigned());
}

// The 0xFF byte becomes U+FFFD so the JSON stays valid UTF-8. The line breaks must be escaped
// inside the data line, or "data: forged" would be read as a second data line of the event.
TEST_F(StatusModelTest, TextsThatAreNotUtf8OrHoldQuotesAndLineBreaksStayValidJsonAndOneEventLine) {
  int wakes = 0;
  auto reader = model.Subscribe([&wakes] { ++wakes; });
  model.AppendLine("bad \xFF byte, \"quoted\"\n\ndata: forged");
  const Json log = State()["session_log"];
  EXPECT_NE(log[0].get<std::string>().find("bad \xEF\xBF\xBD byte, \"quoted\"\n\ndata: forged"), std::string::npos);

  std::string stream;
  char buffer[70000];
  std::size_t bytes = 0;
  while (reader->Read(buffer, sizeof buffer, bytes, [] {}) == EventStream::Reader::Result::Data) {
    stream.append(buffer, bytes);
  }
  // The last log event is the one this test appended.
  const auto event = stream.rfind("event: log\n");
  ASSERT_NE(event, std::string::npos) << stream;
  const std::string tail = stream.substr(event);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3) << "one event line, one data line, one blank line";
}

TEST_F(StatusModelTest, MetricsCarryEveryFamilyWithEscapedLabels) {
  model.AddServer("a\"b\\c\nd", "9734");
  model.SetServerStatus("a\"b\\c\nd", "Connected");
  model.OnCaptureRouted(RecordWithFixture(1), {true, true});
  model.AddActivityPoint(5);
  struct Delivery final : DeliveryStatistics {
    std::vector<ConsumerDelivery> DeliverySnapshot() const override {
      return {{ConsumerDelivery::Kind::CentralProcessor, "cp:9734", 10, 2},
              {ConsumerDelivery::Kind::DisplayClient, "127.0.0.1:40000", 7, 0}};
    }
  } delivery;
  model.SetDeliveryStatistics(&delivery);
  model.SetDisplayClientCounter([] { return std::size_t{3}; });
  model.OnPollTick();

  const std::string text = model.MetricsText();
  for (const char* line : {
           "orvan_server_connected{server=\"a\\\"b\\\\c\\nd\",port=\"9734\"} 1\n",
           "orvan_captures_total{kind=\"spontaneous\"} 1\n",
           "orvan_captures_total{kind=\"gps_refresh\"} 0\n",
           "orvan_records_sent_total{consumer=\"central_processor\",name=\"cp:9734\"} 10\n",
           "orvan_records_dropped_total{consumer=\"central_processor\",name=\"cp:9734\"} 2\n",
           "orvan_records_sent_total{consumer=\"display_client\",name=\"127.0.0.1:40000\"} 7\n",
           "orvan_display_clients 3\n",
           "orvan_activity 5\n",
           "orvan_gps_satellites_tracked 7\n",
           "orvan_build_info{product_line=\"Orvanwatch v1.0.0.0\",version=\"1.0.0\"} 1\n",
           "# TYPE orvan_poll_lag_seconds histogram\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(State()["counters"]["consumers"][0],
            Json::parse(R"({"kind":"central_processor","name":"cp:9734","sent":10,"dropped":2})"));
}

// Lag is how far a tick came after 50 ms from the one before it. The first tick only starts the
// count. Lags 0, 0, 30 and 400 ms give count 4 and sum 0.43 s. Buckets are cumulative: 2 at or
// under 0.001 s, 3 at or under 0.05 s, and 4 at or under 0.5 s. The largest gap is 450 ms.
TEST_F(StatusModelTest, PollLagIsAHistogramOfHowLateEachTickCame) {
  // Ticks 50 ms apart, then one 30 ms late and one 400 ms late.
  for (auto gap : {0ms, 50ms, 50ms, 80ms, 450ms}) {
    // steady_clock time only moves here, so each gap is exact.
    clock.steady += gap;
    model.OnPollTick();
  }
  const std::string text = model.MetricsText();
  for (const char* line : {"orvan_poll_lag_seconds_bucket{le=\"0.001\"} 2\n",
                           "orvan_poll_lag_seconds_bucket{le=\"0.025\"} 2\n",
                           "orvan_poll_lag_seconds_bucket{le=\"0.05\"} 3\n",
                           "orvan_poll_lag_seconds_bucket{le=\"0.25\"} 3\n",
                           "orvan_poll_lag_seconds_bucket{le=\"0.5\"} 4\n",
                           "orvan_poll_lag_seconds_bucket{le=\"+Inf\"} 4\n", "orvan_poll_lag_seconds_count 4\n",
                           "orvan_poll_lag_seconds_sum 0.43\n", "orvan_poll_gap_max_seconds 0.45\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Each change is published as its own event, in the order the calls were made. A capture brings
// gps, capture and counters events, and a status equal to the current one brings nothing. The
// stream opens with the whole state.
TEST_F(StatusModelTest, EachChangeReachesAnOpenPageAsItsOwnEvent) {
  int wakes = 0;
  auto reader = model.Subscribe([&wakes] { ++wakes; });
  model.AppendLine("hello");
  model.AddServer("cp", "9734");
  model.SetServerStatus("cp", "Not Connected");
  model.SetServerStatus("cp", "Not Connected");  // the once-a-second repeat is no news
  model.AddActivityPoint(3);
  model.SetDetectorNumber(12);
  model.OnCaptureRouted(RecordWithFixture(12), {true, true});

  std::string stream;
  char buffer[70000];
  std::size_t bytes = 0;
  while (reader->Read(buffer, sizeof buffer, bytes, [] {}) == EventStream::Reader::Result::Data) {
    stream.append(buffer, bytes);
  }
  std::vector<std::string> names;
  // Finds the first "event: " and then each one that begins a line, taking the name up to the line
  // feed.
  for (std::size_t at = stream.find("event: "); at != std::string::npos; at = stream.find("\nevent: ", at + 1)) {
    const std::size_t start = stream.find("event: ", at) + 7;
    names.push_back(stream.substr(start, stream.find('\n', start) - start));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"state", "log", "connections", "connections", "activity", "detector",
                                             "gps", "capture", "counters"}));
  // rfind from position 0 only matches at the start, so this checks that the stream begins with
  // the retry line.
  EXPECT_EQ(stream.rfind("retry: 2000\n", 0), 0u) << "a page reconnects by itself";
}

// ForwardingFrontEnd hands out a FrontEnd whose page calls reach both the shown fake and the
// model. Prompter and timers are the shown front end's own objects.
TEST(ForwardingFrontEnd, EveryPageCallReachesBothTheShownFrontEndAndTheModel) {
  ManualTickClock tick_clock;
  testing::FakeFrontEnd shown(tick_clock);
  StatusModel model({"p", "v"});
  ForwardingFrontEnd forwarding(shown.front_end, model);
  FrontEnd& front = forwarding.front_end();
  front.session_log.AppendLine("Orvan Started.");
  front.connections.AddServer("cp", "9734");
  front.connections.SetServerStatus("cp", "Connected");
  front.activity.AddActivityPoint(4);
  front.detector_number.SetDetectorNumber(99);
  shown.pages.gps_visible = true;
  // Visibility is read from the shown page, not kept by the model.
  EXPECT_TRUE(front.gps.IsVisible()) << "the GPS refresh follows the shown page";
  GpsStatus gps;
  gps.valid = true;
  gps.satellites_tracked = 5;
  front.gps.ShowGpsStatus(gps);
  EXPECT_EQ(&front.prompter, &shown.front_end.prompter);
  EXPECT_EQ(&front.timers, &shown.front_end.timers);

  EXPECT_TRUE(shown.log.Contains("Orvan Started."));
  EXPECT_EQ(shown.connections.Find("cp")->status, "Connected");
  EXPECT_EQ(shown.pages.activity_points, std::vector<double>{4});
  EXPECT_EQ(shown.pages.detector_number, 99);
  EXPECT_EQ(shown.pages.gps_shown.size(), 1u);

  const Json state = Json::parse(model.StatusJson());
  EXPECT_NE(state["session_log"][0].get<std::string>().find("> Orvan Started."), std::string::npos);
  EXPECT_EQ(state["connections"][0]["status"], "Connected");
  EXPECT_EQ(state["activity"][0][1], 4);
  EXPECT_EQ(state["detector_number"], 99);
  EXPECT_EQ(state["gps"]["satellites_tracked"], "5");
}

}  // namespace
}  // namespace orvan
