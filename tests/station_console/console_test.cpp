// The headless front end's output: what a quiet station writes, what verbose
// adds, the journal's priority prefixes; and what systemd is told.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "station/console/console_front_end.h"
#include "station/console/journal.h"
#include "station/console/service_notifier.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

// A stream whose text the test can read back.
class CapturedStream {
 public:
  // std::tmpfile gives an anonymous read-write file that is removed when it is closed.
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  // The writers may still hold buffered text, so it is flushed before rewinding. Reading to EOF
  // leaves the position at the end, so later writes append.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

// Everything the console pages can be told, once.
void ShowEverything(ConsoleConnectionsView& connections, ConsolePages& pages) {
  connections.AddServer("cp.example", "9734");
  connections.SetServerStatus("cp.example", "Not Connected");
  // Names match regardless of case, and an unchanged status prints nothing, even in verbose mode.
  connections.SetServerStatus("CP.EXAMPLE", "Not Connected");  // no change, never shown
  connections.SetServerStatus("cp.example", "Connected");
  // Printed as "Activity: 3", with no decimal part.
  pages.AddActivityPoint(3.0);
  pages.SetDetectorNumber(-5);
  pages.ShowMessage("Error opening Skyrana card", "Kestrane Orvan Detector", Prompter::Icon::Error);
  pages.ShowMessage("Orvanwatch Already Running.", "Kestrane Orvan Detector", Prompter::Icon::None);
}

// LineWriter's false argument leaves out the journal priority prefixes. Quiet mode prints only the
// detector number and the messages, while verbose mode also prints each status change and the
// activity point, in call order.
TEST(ConsoleOutput, QuietByDefaultVerboseAddsActivityAndServerStatus) {
  const std::string always =
      "Detector Number: -5\n"
      "Kestrane Orvan Detector: Error opening Skyrana card\n"
      "Kestrane Orvan Detector: Orvanwatch Already Running.\n";
  struct Case {
    bool verbose;
    std::string expected;
  } cases[] = {
      {false, always},
      {true,
       "Server cp.example: Not Connected\n"
       "Server cp.example: Connected\n"
       "Activity: 3\n" +
           always},
  };
  for (const auto& c : cases) {
    CapturedStream err;
    ConsoleConnectionsView connections(LineWriter(err.get(), false), c.verbose);
    ConsolePages pages(LineWriter(err.get(), false), c.verbose);
    ShowEverything(connections, pages);
    EXPECT_EQ(err.Text(), c.expected) << "verbose " << c.verbose;
  }
}

TEST(ConsoleOutput, JournalLinesCarryTheirPriority) {
  CapturedStream out;
  CapturedStream err;
  // With true, each line starts with a syslog priority: <6> info for session, status and activity,
  // <5> notice for the detector number and a message without an icon, and <3> error for a message
  // with the Error icon.
  ConsoleSessionLog log(LineWriter(out.get(), true));
  ConsoleConnectionsView connections(LineWriter(err.get(), true), true);
  ConsolePages pages(LineWriter(err.get(), true), true);
  log.AppendLine("Orvan Started.");
  ShowEverything(connections, pages);

  const std::string session = out.Text();
  EXPECT_EQ(session.rfind("<6>", 0), 0u) << session;
  // The session line starts with <6>, and the text ends with "> Orvan Started." after a prefix
  // this test leaves unchecked.
  EXPECT_NE(session.find("> Orvan Started.\n"), std::string::npos) << session;
  EXPECT_EQ(err.Text(),
            "<6>Server cp.example: Not Connected\n"
            "<6>Server cp.example: Connected\n"
            "<6>Activity: 3\n"
            "<5>Detector Number: -5\n"
            "<3>Kestrane Orvan Detector: Error opening Skyrana card\n"
            "<5>Kestrane Orvan Detector: Orvanwatch Already Running.\n");
}

TEST(ConsoleOutput, OnlyTheStreamNamedByJournalStreamIsTheJournal) {
  CapturedStream named;
  CapturedStream other;
  struct stat info {};
  ASSERT_EQ(::fstat(fileno(named.get()), &info), 0);
  // JOURNAL_STREAM holds "device:inode" of the journal's stream, so only the file with that
  // identity matches. Unparsable or missing values match nothing.
  const std::string value = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  ::setenv("JOURNAL_STREAM", value.c_str(), 1);
  EXPECT_TRUE(StreamIsJournal(named.get()));
  EXPECT_FALSE(StreamIsJournal(other.get()));
  ::setenv("JOURNAL_STREAM", "garbage", 1);
  EXPECT_FALSE(StreamIsJournal(named.get()));
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(StreamIsJournal(named.get()));
}

// A notification socket like the one systemd hands a Type=notify service.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    // Non-blocking, so Messages stops when recv finds the queue empty instead of waiting.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised and at most length minus one bytes are copied, so the path
    // stays nul-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  // Every message waiting, in order.
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    char buffer[512];
    // Each datagram is one message. Anything beyond 512 bytes would be cut off.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) messages.emplace_back(buffer, n);
    return messages;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

#ifdef ORVAN_SYSTEMD
// With WATCHDOG_USEC at 60 s, the first PollCycleDone sends WATCHDOG=1 at once. The second follows
// well within a quarter interval (15 s), so it sends nothing, and exactly three datagrams arrive.
TEST(ServiceNotifier, ReadyStoppingAndAWatchdogFedAtMostEveryQuarterInterval) {
  testing::TempHome home;
  NotifySocket socket(home.root() + "/notify");
  ASSERT_TRUE(socket.bound());
  ::setenv("NOTIFY_SOCKET", (home.root() + "/notify").c_str(), 1);
  ::setenv("WATCHDOG_USEC", "60000000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);

  ServiceNotifier notifier;
  EXPECT_TRUE(notifier.watchdog_enabled());
  notifier.Ready();
  notifier.PollCycleDone();  // the first feed goes at once
  notifier.PollCycleDone();  // the next waits for a quarter of a minute
  notifier.Stopping();
  const std::vector<std::string> expected = {"READY=1\nSTATUS=Polling the detector card", "WATCHDOG=1",
                                             "STOPPING=1\nSTATUS=Stopping"};
  EXPECT_EQ(socket.Messages(), expected);

  // Another process's watchdog is not ours to feed.
  ::setenv("WATCHDOG_PID", "1", 1);
  // WATCHDOG_PID names another process, so the watchdog is disabled and a poll cycle sends
  // nothing.
  ServiceNotifier not_ours;
  EXPECT_FALSE(not_ours.watchdog_enabled());
  not_ours.PollCycleDone();
  EXPECT_TRUE(socket.Messages().empty());

  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
  // Without NOTIFY_SOCKET, even Ready sends nothing.
  ServiceNotifier outside;
  EXPECT_FALSE(outside.watchdog_enabled());
  outside.Ready();
  EXPECT_TRUE(socket.Messages().empty());
}
#endif

}  // namespace
}  // namespace orvan
