// The real orvanwatch as systemd runs it: the notify protocol with its
// watchdog, priority-tagged lines for the journal, and the exit statuses of
// start-up failures that the unit does not restart.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using Stream = ChildProcess::Stream;

// The socket systemd hands a Type=notify service as NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // Waits for a message holding text; every message seen on the way is kept.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& message : seen_) {
        if (message.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) seen_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> seen_;
};

TEST(Service, ReportsReadyFeedsTheWatchdogFromThePollCycleAndReportsStopping) {
  StationProcess station;
  NotifySocket notify(station.home().root() + "/notify");
  ASSERT_TRUE(notify.bound());
  ASSERT_TRUE(station.Start(true, {"NOTIFY_SOCKET=" + notify.path(), "WATCHDOG_USEC=2000000"}))
      << station.process().Transcript();
  EXPECT_TRUE(notify.WaitFor("READY=1")) << station.process().Transcript();
  EXPECT_TRUE(notify.WaitFor("WATCHDOG=1")) << station.process().Transcript();
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", 1s));
  // Ready comes once, after start-up, never before.
  std::size_t ready = 0;
  for (const auto& message : notify.seen()) ready += message.find("READY=1") != std::string::npos;
  EXPECT_EQ(ready, 1u);
  EXPECT_NE(notify.seen().front().find("READY=1"), std::string::npos);
}

TEST(Service, StartUpFailureNeverReportsReady) {
  StationProcess station("Present=0\n");
  NotifySocket notify(station.home().root() + "/notify");
  ASSERT_TRUE(notify.bound());
  ASSERT_TRUE(station.Start(false, {"NOTIFY_SOCKET=" + notify.path(), "WATCHDOG_USEC=2000000"}));
  EXPECT_EQ(station.process().Wait(), 4) << station.process().Transcript();
  EXPECT_FALSE(notify.WaitFor("READY=1", 100ms));
}

// As under systemd: both streams go to one journal stream, named by
// JOURNAL_STREAM (device:inode), here a pipe to the test.
std::vector<std::string> JournalCommand(const StationProcess& station) {
  return {"/bin/sh", "-c",
          "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" --headless --simulated-card=\"$1\" 1>&2",
          BuiltProgram("station/console/orvanwatch"), station.profile_path()};
}

TEST(Service, JournalLinesCarryTheirPriority) {
  struct Case {
    const char* label;
    std::string profile;
    int status;
    std::vector<std::string> lines;  // lines (from the start) that must be there
  } cases[] = {
      {"no card", "[SimulatedCard]\nPresent=0\n", 4,
       {"<3>Kestrane Orvan Detector: Error opening Skyrana card",
        "<3>orvanwatch: no detector card could be opened; exit status 4"}},
      {"no timestamp option", "[SimulatedCard]\nTimestampOption=0\n", 5,
       {"<3>Orvan Detector: Timestamp Option is not installed!",
        "<3>orvanwatch: the detector card has no timestamp option; exit status 5"}},
  };
  for (const auto& c : cases) {
    StationProcess station;
    station.home().WriteFile("card.ini", c.profile);
    ChildProcess process(JournalCommand(station), station.home().Environment());
    // The closing line first: the exit can be seen before the last output is read.
    EXPECT_TRUE(process.WaitForLine(Stream::Err, c.lines.back())) << c.label << "\n" << process.Transcript();
    EXPECT_EQ(process.Wait(), c.status) << c.label << "\n" << process.Transcript();
    for (const auto& line : c.lines) {
      EXPECT_EQ(process.CountLines(Stream::Err, line), 1u) << c.label << "\n" << process.Transcript();
    }
    // The Session Log is information.
    const auto all = process.Lines(Stream::Err);
    ASSERT_FALSE(all.empty()) << c.label;
    EXPECT_EQ(all.front().rfind("<6>", 0), 0u) << all.front();
    EXPECT_NE(all.front().find("> Orvan Started."), std::string::npos) << all.front();
  }
}

TEST(Service, UnreadableInstallationSettingsEndTheStartWithTheirStatus) {
  StationProcess station;
  std::filesystem::remove(station.ini_path());
  // A folder where the file should be: unreadable even for root.
  std::filesystem::create_directories(station.home().orvan_config() + "/installation.ini");
  ASSERT_TRUE(station.Start(false));
  EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "exit status 6")) << station.process().Transcript();
  EXPECT_EQ(station.process().Wait(), 6) << station.process().Transcript();
  EXPECT_EQ(station.process().CountLines(
                Stream::Err, "orvanwatch: cannot read the installation settings " + station.home().orvan_config() +
                                 "/installation.ini"),
            1u)
      << station.process().Transcript();
  EXPECT_FALSE(std::filesystem::exists(station.ini_path())) << "no orvan.ini made from other defaults";
  EXPECT_EQ(station.process().CountLines(Stream::Out, "Orvan Started."), 0u);
}

TEST(Service, QuietWithoutVerbose) {
  // Two stations, each with an unreachable central processor whose status
  // changes to "Not Connected"; only the verbose one says so.
  StationProcess quiet_home;
  quiet_home.WriteConfiguration({{"127.0.0.1:1", "secret"}});
  ChildProcess quiet({BuiltProgram("station/console/orvanwatch"), "--headless",
                      "--simulated-card=" + quiet_home.profile_path()},
                     quiet_home.home().Environment());
  ASSERT_TRUE(quiet.WaitForLine(Stream::Err, "Detector Number:")) << quiet.Transcript();

  StationProcess verbose;  // started with --verbose
  verbose.WriteConfiguration({{"127.0.0.1:1", "secret"}});
  ASSERT_TRUE(verbose.Start()) << verbose.process().Transcript();
  // The quiet station, started first, has had at least as long.
  ASSERT_TRUE(verbose.process().WaitForLine(Stream::Err, "Server 127.0.0.1: Not Connected"))
      << verbose.process().Transcript();
  quiet.Signal(SIGTERM);
  EXPECT_EQ(quiet.Wait(15s), 0) << quiet.Transcript();
  EXPECT_EQ(quiet.CountLines(Stream::Err, "Server "), 0u) << quiet.Transcript();
  EXPECT_EQ(quiet.CountLines(Stream::Out, "Orvan Started."), 1u) << quiet.Transcript();
  EXPECT_EQ(verbose.Stop(), 0);
}

}  // namespace
}  // namespace orvan::testing
