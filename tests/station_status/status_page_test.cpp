// StatusAddress, the start-up lines of the status page, and the once-a-minute
// report of bad requests.
#include "station/status/status_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "station/base/configuration.h"
#include "station/status/refusal_log.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

TEST(StatusAddress, OnlyHostColonPortWithAUsablePortIsTaken) {
  struct Case {
    const char* label;
    const char* text;
    const char* endpoint;  // nullptr: refused
  } cases[] = {
      {"the default", "127.0.0.1:9780", "127.0.0.1:9780"},
      {"another loopback address", "127.0.0.9:1", "127.0.0.9:1"},
      {"every interface", "0.0.0.0:65535", "0.0.0.0:65535"},
      {"a name", "localhost:9780", "127.0.0.1:9780"},
      {"no port", "127.0.0.1", nullptr},
      {"empty port", "127.0.0.1:", nullptr},
      {"no host", ":9780", nullptr},
      {"port 0", "127.0.0.1:0", nullptr},
      {"port too large", "127.0.0.1:65536", nullptr},
      {"port with a sign", "127.0.0.1:+80", nullptr},
      {"port with trailing text", "127.0.0.1:80x", nullptr},
      {"long port", "127.0.0.1:0000009780", nullptr},
      {"not an address", "300.1.1.1:9780", nullptr},
  };
  for (const auto& c : cases) {
    const auto endpoint = ParseStatusAddress(c.text);
    if (c.endpoint == nullptr) {
      EXPECT_FALSE(endpoint.has_value()) << c.label;
    } else {
      // ASSERT rather than EXPECT because the next line dereferences the optional; a failure here
      // ends the test before an empty value is read.
      ASSERT_TRUE(endpoint.has_value()) << c.label;
      EXPECT_EQ(endpoint->ToString(), c.endpoint) << c.label;
    }
  }
  EXPECT_TRUE(IsLoopback(*ParseStatusAddress("127.200.0.1:80")));
  EXPECT_FALSE(IsLoopback(*ParseStatusAddress("0.0.0.0:80")));
  EXPECT_FALSE(IsLoopback(*ParseStatusAddress("128.0.0.1:80")));
}

// The first refusal is logged at once; later ones inside the minute are only counted, and the
// first refusal a full minute after the last report is logged with that count appended.
TEST(RefusalLog, BadRequestsReachTheSessionLogAtMostOnceAMinuteWithACountOfTheRest) {
  testing::FakeSessionLog log;
  // The start is 65536 ticks below 2^32, so the third Advance crosses the wrap: the report at
  // 120000 ticks must still see a full minute since the one at 60000.
  ManualTickClock clock(0xFFFF0000u);  // wraps within the test
  RefusalLog refusals(log, clock);
  refusals.Refused("method POST");
  // 59999 ticks is one short of a minute, so the two refusals below are held back and counted.
  clock.Advance(59999);
  refusals.Refused("a request body");
  refusals.Refused("method PUT");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Status page refused a bad request: method POST"});
  // At exactly 60000 ticks a minute has passed, so the next refusal is logged and carries the
  // count of 2 held back.
  clock.Advance(1);
  refusals.Refused("40 header fields");
  EXPECT_EQ(log.lines().back(), "Status page refused a bad request: 40 header fields (2 more since the last report)");
  // The count went back to zero with the last report, so this line has no "more since" suffix.
  clock.Advance(60000);
  refusals.Refused("method DELETE");
  EXPECT_EQ(log.lines().back(), "Status page refused a bad request: method DELETE");
  EXPECT_EQ(log.lines().size(), 3u);
}

// A free TCP port on every interface, for a server that must bind beyond loopback.
std::uint16_t FreePort() {
  // The zeroed sockaddr_in means INADDR_ANY and port 0, so bind lets the kernel choose a port,
  // which getsockname reads back; the socket is closed before returning, so the port is only free
  // until something else binds it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(StatusPage, StartUpSaysWhereItListensOrWhyNot) {
  testing::TempHome home;
  // One port serves both the loopback and every-interface cases; each server is a local of the
  // loop body and goes out of scope before the next case binds the same port.
  const std::string port = std::to_string(FreePort());
  struct Case {
    const char* label;
    std::string ini;  // the [ORVAN] lines
    bool starts;
    std::vector<std::string> lines;
  } cases[] = {
      {"turned off", "StatusAddress=\n", false, {"Status page off (StatusAddress is empty)"}},
      {"not host:port", "StatusAddress=somewhere\n", false,
       {"Status page not started: StatusAddress \"somewhere\" is not host:port"}},
      {"loopback", "StatusAddress=127.0.0.1:" + port + "\n", true, {"Status page on http://127.0.0.1:" + port + "/"}},
      {"every interface, the operator's choice", "StatusAddress=0.0.0.0:" + port + "\n", true,
       {"Status page on http://0.0.0.0:" + port + "/",
        "Status page open to other computers, as StatusAddress 0.0.0.0:" + port + " in orvan.ini asks"}},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same orvan.ini with the same BindToIPAddress line, so only the
    // StatusAddress line differs between cases.
    const std::string ini = home.WriteFile("orvan.ini", "[ORVAN]\nBindToIPAddress=localhost\n" + c.ini);
    testing::FakeSessionLog log;
    ManualTickClock clock;
    StatusModel model({"p", "v"});
    auto server = StartStatusPage(ini, model, log, clock);
    // StartStatusPage returns null when the page is off or fails to start; the log lines say
    // which.
    EXPECT_EQ(server != nullptr, c.starts) << c.label;
    EXPECT_EQ(log.lines(), c.lines) << c.label;
  }

  // A second server on a taken address says why it is not there.
  const std::string ini = home.WriteFile("orvan.ini", "[ORVAN]\nStatusAddress=127.0.0.1:" + port + "\n");
  testing::FakeSessionLog log;
  ManualTickClock clock;
  StatusModel model({"p", "v"});
  auto first = StartStatusPage(ini, model, log, clock);
  ASSERT_NE(first, nullptr);
  // Both servers share one log, so back() is the line from the second, failed start, which carries
  // the system's error text.
  auto second = StartStatusPage(ini, model, log, clock);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(log.lines().back(), "Status page not started on 127.0.0.1:" + port + ": Address already in use");
}

// With no StatusAddress key at all the default loopback address is used, unlike the empty value
// above, which turns the page off.
TEST(StatusPage, AMissingStatusAddressMeansTheLoopbackDefault) {
  testing::TempHome home;
  const std::string ini = home.WriteFile("orvan.ini", "[ORVAN]\nBindToIPAddress=localhost\n");
  EXPECT_EQ(ReadStatusAddress(ini), "127.0.0.1:9780");
}

}  // namespace
}  // namespace orvan
