// The status server of a real orvanwatch on the simulated card.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "common/strike_record.h"
#include "tests/e2e_status/status_http.h"
#include "tests/e2e_status/status_station.h"
#include "tests/support/loopback.h"

namespace orvan::testing {
namespace {

using Json = nlohmann::json;
using Stream = ChildProcess::Stream;

// The password written into every server entry of the fixture; one test searches all served bytes
// for it in several encodings.
constexpr char kPassword[] = "Pa55-Secret!x";
// A server text that needs escaping in JSON and in metric labels.
constexpr char kOddServer[] = "cp\"x\\y";

// Returns a connected IPv4 TCP socket, or -1 when connect fails; the socket is closed on failure.
int ConnectTcp(const std::string& host, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status of a Connections row, empty while the row is missing.
std::string RowStatus(const Json& state, std::size_t row) {
  // For row 1 the pointer is "/connections/1/status"; contains is false while the array is shorter
  // than that.
  const Json::json_pointer pointer("/connections/" + std::to_string(row) + "/status");
  return state.contains(pointer) ? state.at(pointer).get<std::string>() : "";
}

// Polls the document until check accepts it (the station fills it in as it starts).
Json WaitForStatus(const StationProcess& station, const std::function<bool(const Json&)>& check) {
  // Tries 100 times 100 ms apart, about 10 s, and returns the last parsed document even when check
  // never accepted it, so callers assert on what was last seen.
  Json state;
  for (int i = 0; i < 100; ++i) {
    const HttpResponse response = HttpGet(station.address(), kStatusPort, "/api/status");
    if (response.status == 200) {
      state = Json::parse(response.body);
      if (check(state)) return state;
    }
    std::this_thread::sleep_for(100ms);
  }
  return state;
}

class StatusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteStatusConfiguration(station, {{std::string(kOddServer) + ":9734", kPassword}, {"127.0.0.1:1", kPassword}});
    ASSERT_TRUE(StartWithStatusPage(station)) << station.process().Transcript();
  }
  HttpResponse Get(const std::string& path) { return HttpGet(station.address(), kStatusPort, path); }

  // Built before SetUp runs, from the fixture card, so SetUp only writes the status configuration
  // and starts it.
  StationProcess station{kFixtureCard};
};

TEST_F(StatusServerTest, ApiStatusHoldsTheWindowsPagesWithTheirTypes) {
  // The start-up line naming the page's URL is printed exactly once.
  EXPECT_EQ(station.process().CountLines(Stream::Out, "> Status page on " + StatusUrl(station)), 1u);
  const Json state = WaitForStatus(station, [](const Json& s) {
    return RowStatus(s, 0) == "Not Connected" && RowStatus(s, 1) == "Not Connected";
  });
  // Fetched again only for its headers, since the body was already taken by WaitForStatus.
  const HttpResponse response = Get("/api/status");
  EXPECT_EQ(response.headers.at("content-type"), "application/json");

  EXPECT_EQ(state["product_line"], "Orvanwatch v1.0.0.0");
  EXPECT_TRUE(state["detector_number"].is_number_integer());
  EXPECT_EQ(state["detector_number"], 4711);
  EXPECT_TRUE(state["started_unix_ms"].is_number_integer());

  const Json& gps = state["gps"];
  EXPECT_EQ(gps["latitude"], kFixtureLatitude);
  EXPECT_EQ(gps["longitude"], kFixtureLongitude);
  EXPECT_EQ(gps["height"], "183 ft. (55.9 m.)");
  // The date and time are checked for format only, because they change with the clock.
  EXPECT_TRUE(std::regex_match(gps["date_time"].get<std::string>(),
                               std::regex(R"(\d\d/\d\d/\d{4}   --   \d\d:\d\d:\d\d GMT)")))
      << gps["date_time"];
  EXPECT_TRUE(gps["satellites_tracked"].is_string());
  ASSERT_EQ(gps["channels"].size(), 12u);
  EXPECT_TRUE(gps["channels"][0]["signal_strength"].is_number_unsigned());
  EXPECT_TRUE(gps["channels"][0]["tracking"].is_boolean());

  // The server name with a quote and a backslash must survive JSON encoding unchanged.
  EXPECT_EQ(state["connections"][0], (Json{{"server", kOddServer}, {"port", "9734"}, {"status", "Not Connected"}}));
  EXPECT_EQ(state["connections"][1], (Json{{"server", "127.0.0.1"}, {"port", "1"}, {"status", "Not Connected"}}));

  const Json& log = state["session_log"];
  // The log holds the newest line first, so the start-up line is the last entry.
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(std::regex_match(log.back().get<std::string>(),
                               std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d> Orvan Started\.)")))
      << "the oldest line last: " << log.back();

  // At least one forced capture is counted because the station makes one while starting.
  EXPECT_GE(state["counters"]["captures"]["forced"], 1) << "the start-up capture";
  EXPECT_EQ(state["counters"]["display_clients"], 0);
  EXPECT_TRUE(state["counters"]["consumers"].is_array());
  const Json& capture = state["capture"];
  ASSERT_TRUE(capture.is_object());
  EXPECT_EQ(capture["kind"], "forced");
  ASSERT_EQ(capture["channel1"].size(), 512u);
  ASSERT_EQ(capture["channel2"].size(), 512u);
  ASSERT_EQ(capture["markers"].size(), 512u);
  // Every channel1 sample is an unsigned integer within 0..255.
  for (const Json& sample : capture["channel1"]) ASSERT_TRUE(sample.is_number_unsigned() && sample <= 255);
  // The capture time is ISO UTC with nine fractional digits.
  EXPECT_TRUE(std::regex_match(capture["gps_time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z)")));
}

// Connects a display client and waits until the metrics show it before checking the whole text
// line by line.
TEST_F(StatusServerTest, MetricsAreValidPrometheusTextWithEscapedLabels) {
  WaitForStatus(station, [](const Json& s) { return RowStatus(s, 0) == "Not Connected"; });
  const int display_client = ConnectTcp(station.address(), 9736);
  ASSERT_GE(display_client, 0);
  std::string text;
  // Up to 50 tries 100 ms apart, about 5 s, for the gauge to reach 1.
  for (int i = 0; i < 50 && text.find("orvan_display_clients 1\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    text = Get("/metrics").body;
  }
  ::close(display_client);
  EXPECT_EQ(Get("/metrics").headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");

  // A sample line is a metric name, optional braces of name="value" labels whose values escape
  // only backslash, quote and newline, then a number; the second alternative matches a histogram's
  // le="+Inf" bucket.
  const std::regex sample(R"([a-zA-Z_:][a-zA-Z0-9_:]*(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*",?)*\})? [-+0-9.eE]+|[a-zA-Z_:][a-zA-Z0-9_:]*\{le="\+Inf"\} [0-9]+)");
  std::istringstream lines(text);
  int samples = 0;
  for (std::string line; std::getline(lines, line);) {
    // Comment lines are skipped; every other line, including an empty one, must match the sample
    // pattern.
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
    ++samples;
  }
  EXPECT_GT(samples, 20);
  // The odd server name appears escaped in its label, with the quote and the backslash each
  // preceded by a backslash.
  for (const char* expected : {
           "orvan_server_connected{server=\"cp\\\"x\\\\y\",port=\"9734\"} 0\n",
           "orvan_server_connected{server=\"127.0.0.1\",port=\"1\"} 0\n",
           "orvan_display_clients 1\n",
           "orvan_build_info{product_line=\"Orvanwatch v1.0.0.0\",version=\"1.0.0\"} 1\n",
           "# TYPE orvan_captures_total counter\n",
           "# TYPE orvan_poll_lag_seconds histogram\n",
           "# TYPE orvan_records_sent_total counter\n",
           "# TYPE orvan_records_dropped_total counter\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(orvan_captures_total\{kind="forced"\} (\d+))")));
  EXPECT_GE(std::stoi(match[1]), 1);
  // Only the presence of the satellites gauge is checked, not its value.
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(orvan_gps_satellites_tracked (\d+))")));
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(orvan_poll_lag_seconds_count (\d+))")));
  // More than 10 observations show the poll ran for a while before the metrics were read.
  EXPECT_GT(std::stoi(match[1]), 10) << "the poll has ticked for a while";
}

// Checks every 20 ms for 500 tries, about 10 s, then checks once more and returns that result.
bool WaitUntilTrue(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The address and port a connected socket sends from, as the station names
// a display client.
std::string LocalEndpoint(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

// Reads and counts every byte a peer sends until it closes or the reader
// is destroyed; for a central processor it first accepts the station.
class CountingReader {
 public:
  explicit CountingReader(int fd, bool listening) : fd_(fd), listening_(listening) {
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before fd_ is closed so it never polls a closed descriptor; a 20 ms poll
  // lets it notice stop_ quickly.
  ~CountingReader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t bytes() const { return bytes_.load(); }

 private:
  // Polls in 20 ms steps until the descriptor is readable or stop_ is set; hang-up and errors also
  // count as readable, so recv then sees the end.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 20) > 0) return true;
    }
    return false;
  }
  void Run() {
    int stream = fd_;
    // A listening socket accepts exactly one connection, the station's, before counting.
    if (listening_) {
      if (!WaitReadable(fd_)) return;
      stream = ::accept(fd_, nullptr, nullptr);
      if (stream < 0) return;
    }
    char buffer[65536];
    while (WaitReadable(stream)) {
      const ssize_t got = ::recv(stream, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      bytes_ += static_cast<std::uint64_t>(got);
    }
    // Only the accepted socket is closed here; the destructor closes fd_.
    if (stream != fd_) ::close(stream);
  }

  const int fd_;
  const bool listening_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> bytes_{0};
  std::thread thread_;
};

// The consumer of that kind and name in /api/status, or null.
const Json* Consumer(const Json& state, const std::string& kind, const std::string& name) {
  for (const Json& consumer : state["counters"]["consumers"]) {
    if (consumer["kind"] == kind && consumer["name"] == name) return &consumer;
  }
  return nullptr;
}

// The value of a metric sample with exactly these labels, or -1.
long long MetricValue(const std::string& text, const std::string& sample) {
  // The leading newline and trailing space anchor the match to a whole sample with exactly these
  // labels, so longer label sets do not match.
  const std::size_t at = text.find("\n" + sample + " ");
  if (at == std::string::npos) return -1;
  // Skips the newline, the sample and the space: for "\nx 7\n" and sample "x", it parses from "7".
  return std::stoll(text.substr(at + sample.size() + 2));
}

// Both a central processor and a display client get spontaneous strikes, and what each is counted
// as sent must actually arrive.
TEST(StatusServer, ConnectedConsumersShowWhatWasSentToThemInApiStatusAndMetrics) {
  // A central processor that counts what it gets, on an address of its own.
  const std::string cp_address = UniqueLoopbackAddress();
  // Bound to a loopback address of its own with port 0, so the kernel picks the port, which
  // getsockname reads back.
  const int cp_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in cp{};
  cp.sin_family = AF_INET;
  ::inet_pton(AF_INET, cp_address.c_str(), &cp.sin_addr);
  ASSERT_EQ(::bind(cp_listener, reinterpret_cast<sockaddr*>(&cp), sizeof cp), 0);
  ASSERT_EQ(::listen(cp_listener, 4), 0);
  socklen_t length = sizeof cp;
  ::getsockname(cp_listener, reinterpret_cast<sockaddr*>(&cp), &length);
  const std::string cp_entry = cp_address + ":" + std::to_string(ntohs(cp.sin_port));
  CountingReader central(cp_listener, true);

  // Spontaneous strikes reach both kinds of consumer.
  StationProcess station{"StrikeIntervalMs=100\nDetectorNumber=4711\n"};
  WriteStatusConfiguration(station, {{cp_entry, kPassword}});
  ASSERT_TRUE(StartWithStatusPage(station)) << station.process().Transcript();
  const int display_fd = ConnectTcp(station.address(), 9736);
  ASSERT_GE(display_fd, 0);
  // Taken before the reader owns the socket, since the station names the consumer by this
  // endpoint.
  const std::string display_name = LocalEndpoint(display_fd);
  CountingReader display(display_fd, false);

  // Waits until both consumers appear in the counters and each has sent at least one record.
  const Json state = WaitForStatus(station, [&](const Json& s) {
    const Json* to_cp = Consumer(s, "central_processor", cp_entry);
    const Json* to_display = Consumer(s, "display_client", display_name);
    return to_cp != nullptr && to_display != nullptr && (*to_cp)["sent"] > 0 && (*to_display)["sent"] > 0;
  });
  const Json* to_cp = Consumer(state, "central_processor", cp_entry);
  const Json* to_display = Consumer(state, "display_client", display_name);
  ASSERT_NE(to_cp, nullptr) << state["counters"].dump();
  ASSERT_NE(to_display, nullptr) << state["counters"].dump();
  EXPECT_GT((*to_cp)["sent"].get<long long>(), 0);
  EXPECT_EQ((*to_cp)["dropped"], 0);
  EXPECT_GT((*to_display)["sent"].get<long long>(), 0);
  EXPECT_EQ((*to_display)["dropped"], 0);
  // What was counted as sent arrived: the login block, then whole records.
  EXPECT_TRUE(WaitUntilTrue([&] {
    // The central processor first gets the 64-byte login block; the display client gets records
    // only. More records can arrive after the snapshot, hence at least, not equal.
    return central.bytes() >= 64 + (*to_cp)["sent"].get<std::uint64_t>() * kStrikeRecordSize &&
           display.bytes() >= (*to_display)["sent"].get<std::uint64_t>() * kStrikeRecordSize;
  }));

  const std::string metrics = HttpGet(station.address(), kStatusPort, "/metrics").body;
  EXPECT_GT(MetricValue(metrics, "orvan_records_sent_total{consumer=\"central_processor\",name=\"" + cp_entry + "\"}"),
            0)
      << metrics;
  EXPECT_EQ(
      MetricValue(metrics, "orvan_records_dropped_total{consumer=\"central_processor\",name=\"" + cp_entry + "\"}"), 0);
  EXPECT_GT(MetricValue(metrics, "orvan_records_sent_total{consumer=\"display_client\",name=\"" + display_name + "\"}"),
            0)
      << metrics;
  EXPECT_EQ(
      MetricValue(metrics, "orvan_records_dropped_total{consumer=\"display_client\",name=\"" + display_name + "\"}"),
      0);
}

// Standard base64 with '=' padding: each three input bytes give four characters, and a last group
// of one byte gives two characters and "==".
std::string Base64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<std::uint8_t>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<std::uint8_t>(text[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Two digits per byte, high nibble first; the digits table chooses the letter case.
std::string Hex(const std::string& text, const char* digits) {
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Collects every body and header from each path plus about 1.5 s of the event stream, then
// searches it for the password in several forms.
TEST_F(StatusServerTest, NoPasswordInAnyFormInAnythingTheServerSends) {
  WaitForStatus(station, [](const Json& s) { return RowStatus(s, 1) == "Not Connected"; });
  std::string sent;
  for (const char* path : {"/", "/index.html", "/status.js", "/status.css", "/api/status", "/metrics"}) {
    const HttpResponse response = Get(path);
    EXPECT_EQ(response.status, 200) << path;
    sent += response.body;
    for (const auto& [name, value] : response.headers) sent += name + ": " + value + "\n";
  }
  EventStreamClient events(station.address(), kStatusPort);
  ASSERT_TRUE(events.NextNamed("state").has_value());
  events.Next(1500ms);
  sent += events.received();
  // More than 10000 bytes ensures the search covers real pages rather than only short errors.
  ASSERT_GT(sent.size(), 10000u);

  const std::string password = kPassword;
  // Plain, with '!' percent-encoded, base64, hex in both cases, and a prefix that would show a
  // truncated copy.
  for (const std::string& form : {password, std::string("Pa55-Secret%21x"), Base64(password),
                                  Hex(password, "0123456789abcdef"), Hex(password, "0123456789ABCDEF"),
                                  std::string("Pa55-Secret")}) {
    EXPECT_EQ(sent.find(form), std::string::npos) << form;
  }
}

// Sends raw malformed or forbidden requests, each expecting a 4xx status, then checks that the
// server still answers and logged only one refusal.
TEST_F(StatusServerTest, BadRequestsGet4xxAndOneLogLineAndNoPathLeavesThePage) {
  struct Case {
    const char* label;
    std::string request;
    int status;
  } cases[] = {
      {"a method that would change something", "POST /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi",
       405},
      {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"a body on a GET", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413},
      {"chunked body on a GET", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
      {"too many header fields", [] {
         std::string r = "GET / HTTP/1.1\r\nHost: x\r\n";
         for (int i = 0; i < 40; ++i) r += "X-" + std::to_string(i) + ": 1\r\n";
         return r + "\r\n";
       }(), 431},
      {"headers beyond the connection's memory", "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(40000, 'a') + "\r\n\r\n",
       431},
      {"a request line without version", "GET /\r\n\r\n", 400},
      {"a broken header line", "GET / HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"dot segments", "GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"encoded dot segments", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"the chart library's folder", "GET /dygraph.min.js/../dygraph.js HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"a double slash", "GET //etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"a file beside the page", "GET /page_files.cpp HTTP/1.1\r\nHost: x\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    const HttpResponse response = HttpExchange(station.address(), kStatusPort, c.request);
    EXPECT_EQ(response.status, c.status) << c.label;
    // No response body may contain a passwd-style line, which would show a file from outside the
    // page.
    EXPECT_EQ(response.body.find("root:"), std::string::npos) << c.label;
  }
  // A PUT gets 405 with an Allow header naming only the read methods.
  const HttpResponse post = HttpExchange(station.address(), kStatusPort, "PUT / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(post.headers.count("allow") ? post.headers.at("allow") : "", "GET, HEAD");
  EXPECT_EQ(Get("/").status, 200) << "the server is still there";
  // All refused requests above fall within one minute, so only the first is logged.
  EXPECT_EQ(station.process().CountLines(Stream::Out, "> Status page refused a bad request: "), 1u)
      << "at most once a minute\n" << station.process().Transcript();
}

// The next "log" event whose line holds text.
std::optional<std::string> NextLogLine(EventStreamClient& events, const std::string& text) {
  for (;;) {
    const auto event = events.NextNamed("log");
    if (!event) return std::nullopt;
    const std::string line = Json::parse(event->data).get<std::string>();
    if (line.find(text) != std::string::npos) return line;
  }
}

// Checks that an open event stream gets the initial state, then a log line, a capture and counters
// as changes happen.
TEST_F(StatusServerTest, EveryChangeReachesAnOpenStreamAtOnce) {
  WaitForStatus(station, [](const Json& s) { return !s["detector_number"].is_null(); });
  EventStreamClient events(station.address(), kStatusPort);
  const auto state = events.NextNamed("state");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(events.status(), 200);
  EXPECT_EQ(Json::parse(state->data)["detector_number"], 4711);

  const int display_client = ConnectTcp(station.address(), 9736);
  ASSERT_GE(display_client, 0);
  const auto connected = NextLogLine(events, "> Display client connection. (");
  ASSERT_TRUE(connected.has_value());

  // A display client's forced trigger: its log line, then the capture.
  ASSERT_EQ(::send(display_client, "FT", 2, MSG_NOSIGNAL), 2);
  ASSERT_TRUE(NextLogLine(events, "> Display client forced trigger.").has_value());
  const auto capture = events.NextNamed("capture");
  ASSERT_TRUE(capture.has_value());
  EXPECT_EQ(Json::parse(capture->data)["kind"], "forced");
  const auto counters = events.NextNamed("counters");
  ASSERT_TRUE(counters.has_value());
  ::close(display_client);
}

// Every static file carries the same security headers and no CORS header; HEAD returns the headers
// of GET with an empty body.
TEST_F(StatusServerTest, ThePageComesOnlyFromItselfAndHeadAnswersWithoutABody) {
  struct Case {
    const char* path;
    const char* content_type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/status.js", "text/javascript; charset=utf-8"},
      {"/status.css", "text/css; charset=utf-8"},
      {"/dygraph.min.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    HttpResponse response = Get(c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.headers["content-type"], c.content_type) << c.path;
    EXPECT_EQ(response.headers["x-content-type-options"], "nosniff") << c.path;
    EXPECT_EQ(response.headers["cache-control"], "no-store") << c.path;
    EXPECT_NE(response.headers["content-security-policy"].find("default-src 'self'"), std::string::npos) << c.path;
    EXPECT_EQ(response.headers.count("access-control-allow-origin"), 0u) << c.path;
  }
  EXPECT_NE(Get("/").body.find("<script src=\"/status.js\""), std::string::npos);
  EXPECT_NE(Get("/dygraph.min.js").body.find("Dygraph"), std::string::npos) << "Debian's chart library";

  // Connection: close makes the server end the exchange, so reading until close ends with the
  // headers alone.
  HttpResponse head =
      HttpExchange(station.address(), kStatusPort, "HEAD /api/status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-type"], "application/json");
  EXPECT_TRUE(head.body.empty());

  EventStreamClient events(station.address(), kStatusPort);
  ASSERT_TRUE(events.Next().has_value());
  EXPECT_NE(events.received().find("Content-Type: text/event-stream"), std::string::npos);
}

// Fills the server with 64 idle connections, checks that one more gets no answer, then that
// closing them frees the slots.
TEST_F(StatusServerTest, TheConnectionLimitHoldsAndFreesUp) {
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(ConnectTcp(station.address(), kStatusPort));
  // Gives the server time to accept all 64 before the extra request is made.
  std::this_thread::sleep_for(300ms);
  // Status 0 means no HTTP response arrived.
  EXPECT_EQ(Get("/").status, 0) << "the 65th connection is refused";
  for (int fd : idle) ::close(fd);
  int status = 0;
  // The freed slots may take a moment, so it retries for about 5 s.
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(100ms);
    status = Get("/").status;
  }
  EXPECT_EQ(status, 200);
}

// Reads the VmRSS line of the process's status file, in kilobytes; stol skips the leading spaces
// and stops before "kB". -1 when the line is missing.
long ResidentKilobytes(pid_t pid) {
  std::istringstream status(ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs two streams on a station that captures often: one never reads, the other keeps reading and
// must not be slowed.
TEST(StatusServer, AStreamThatStopsReadingIsDroppedWhileOthersKeepUp) {
  StationProcess station("StrikeIntervalMs=10\n");
  WriteStatusConfiguration(station, {});
  ASSERT_TRUE(StartWithStatusPage(station)) << station.process().Transcript();
  const long resident_before = ResidentKilobytes(station.process().pid());
  // A 4096-byte receive buffer lets the stalled stream's socket fill quickly.
  EventStreamClient stalled(station.address(), kStatusPort, /*receive_buffer=*/4096);
  EventStreamClient reading(station.address(), kStatusPort);
  ASSERT_TRUE(reading.NextNamed("state").has_value());
  // A capture every 50 ms. The stalled stream is dropped when the shared
  // ring passes it or, once its socket is full, when it has moved no byte
  // for the idle time (20 s), whichever comes first. It is not touched
  // meanwhile: any read would let it move again.
  int captures = 0;
  // 25 s outlasts the 20 s idle time, so the stalled stream must be dropped by the end of the
  // loop.
  const auto until = std::chrono::steady_clock::now() + 25s;
  while (std::chrono::steady_clock::now() < until) {
    // Each capture must arrive within 2 s, so the stalled stream cannot hold back the reading one.
    ASSERT_TRUE(reading.NextNamed("capture", 2s).has_value()) << "the reading stream stalled after " << captures;
    ++captures;
  }
  EXPECT_TRUE(stalled.ClosedByServer(5s)) << "the stalled stream was never dropped";
  EXPECT_GT(captures, 100);
  EXPECT_TRUE(reading.NextNamed("capture", 2s).has_value()) << "the reading stream goes on";
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory in quarantine
  // The resident memory may grow by less than 32 MiB over the run.
  EXPECT_LT(ResidentKilobytes(station.process().pid()) - resident_before, 32 * 1024) << "memory stays bounded";
#else
  (void)resident_before;
#endif
}

// An empty StatusAddress turns the page off: the station logs that and nothing answers on the
// status port.
TEST(StatusServer, AnEmptyStatusAddressTurnsThePageOff) {
  StationProcess station;
  WriteStatusConfiguration(station, {}, "StatusAddress=\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Out, "> Status page off (StatusAddress is empty)"))
      << station.process().Transcript();
  EXPECT_EQ(HttpGet(station.address(), kStatusPort, "/").status, 0);
  EXPECT_EQ(station.Stop(), 0);
}

}  // namespace
}  // namespace orvan::testing
