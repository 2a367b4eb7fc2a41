// The real orvanwatch under its window (Qt off screen) on the simulated card.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "platform/net/net.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using Stream = ChildProcess::Stream;

std::vector<std::string> WithoutDisplay(std::vector<std::string> environment) {
  std::erase_if(environment, [](const std::string& entry) {
    return entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
           entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
  });
  return environment;
}

TEST(WindowRun, StartsUnderTheWindowAndStopsInOrderOnSigterm) {
  StationProcess station("StrikeIntervalMs=0\nDetectorNumber=-5\n");
  ChildProcess program({BuiltProgram("station/console/orvanwatch"), "--simulated-card=" + station.profile_path()},
                       station.home().Environment({"QT_QPA_PLATFORM=offscreen"}));
  ASSERT_TRUE(program.WaitForLine(Stream::Out, "Listening for display clients on " + station.address() + " @ 9736"))
      << program.Transcript();
  EXPECT_EQ(program.CountLines(Stream::Err, "running headless"), 0u) << program.Transcript();
  const auto lines = program.Lines(Stream::Out);
  const std::regex stamped(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d> Orvan Started\.)");
  EXPECT_TRUE(std::regex_match(lines.at(0), stamped)) << lines.at(0);

  // The listener thread opens its socket just after the log line.
  net::StreamSocket display;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (net::StreamSocket::Connect(*net::ResolveEndpoint(station.address(), 9736), display, nullptr, 1000ms) !=
         net::ConnectStatus::Connected) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << program.Transcript();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(program.WaitForLine(Stream::Out, "Display client connection.")) << program.Transcript();

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15s), 0) << program.Transcript();
  // The display clients were stopped on the way out, and the listener is gone.
  EXPECT_EQ(program.CountLines(Stream::Out, "Display client disconnect."), 1u) << program.Transcript();
  ASSERT_TRUE(display.PollReadable(5000ms));
  char byte;
  EXPECT_EQ(display.Read(&byte, 1).status, net::ReadStatus::Closed);
  net::StreamSocket late;
  EXPECT_NE(net::StreamSocket::Connect(*net::ResolveEndpoint(station.address(), 9736), late, nullptr, 1000ms),
            net::ConnectStatus::Connected);
  // The card was let go: the next station starts on it at once.
  EXPECT_TRUE(station.Start()) << station.process().Transcript();
  EXPECT_EQ(station.Stop(), 0);
}

TEST(WindowRun, WithoutADisplayTheStationRunsHeadless) {
  StationProcess station("StrikeIntervalMs=0\n");
  ChildProcess program({BuiltProgram("station/console/orvanwatch"), "--simulated-card=" + station.profile_path()},
                       WithoutDisplay(station.home().Environment()));
  ASSERT_TRUE(program.WaitForLine(Stream::Out, "Listening for display clients on")) << program.Transcript();
  EXPECT_EQ(program.CountLines(Stream::Err, "orvanwatch: no display; running headless."), 1u);
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(15s), 0) << program.Transcript();
}

TEST(WindowRun, AStandardOutputNobodyReadsNeverStallsTheStation) {
  StationProcess station("StrikeIntervalMs=0\n");
  // Standard output is a pipe whose reader is there but never reads.
  const std::string fifo = station.home().root() + "/stdout.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A pipe of one page fills after a few dozen lines.
  ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  ChildProcess program({"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$ORVAN_TEST_STDOUT\"",
                        BuiltProgram("station/console/orvanwatch"), "--simulated-card=" + station.profile_path()},
                       station.home().Environment({"QT_QPA_PLATFORM=offscreen", "ORVAN_TEST_STDOUT=" + fifo}));
  const auto endpoint = *net::ResolveEndpoint(station.address(), 9736);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (net::StreamSocket first; net::StreamSocket::Connect(endpoint, first, nullptr, 1000ms) !=
                                net::ConnectStatus::Connected;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << program.Transcript();
    std::this_thread::sleep_for(20ms);
  }
  // Display clients come and go, a Session Log line or two each, well over
  // what the pipe holds. The station keeps taking them.
  for (int n = 0; n < 150; ++n) {
    net::StreamSocket client;
    ASSERT_EQ(net::StreamSocket::Connect(endpoint, client, nullptr, 5000ms), net::ConnectStatus::Connected)
        << "client " << n << "\n"
        << program.Transcript();
  }
  // And it still answers its operator: the stop runs on the window's thread.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(20s), 0) << program.Transcript();
  ::close(reader);
}

}  // namespace
}  // namespace orvan::testing
