// Session Log lines echoed to a reader that may stop reading.
#include "station/window/line_echo.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "station/window/session_log_page.h"
#include "tests/station_window/qt_environment.h"

namespace orvan::testing {
namespace {

using namespace std::chrono_literals;

// A pipe whose reading end the test holds and reads only when it wants to.
class UnreadPipe {
 public:
  UnreadPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~UnreadPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  // Everything written so far (the reading end turned non-blocking).
  std::string ReadAll() {
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string NumberedLine(int n) { return "12/31/2008 23:59:59> line " + std::to_string(n) + std::string(40, '.'); }

// Runs work on a thread, the window's thread running its events meanwhile,
// and says whether it finished while nobody read the pipe. A write that waits
// for the reader never would: after a while a watchdog reads the pipe so the
// stuck writer (on either thread) can finish and the test can fail.
bool FinishesWithoutTheReader(const std::function<void()>& work, UnreadPipe& pipe) {
  std::atomic<bool> finished{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    while (!finished) {
      rescued = true;
      pipe.ReadAll();
      std::this_thread::sleep_for(10ms);
    }
  });
  auto done = std::async(std::launch::async, [&] {
    work();
    finished = true;
  });
  ProcessEventsUntil([&] { return finished.load(); }, 600s);
  done.wait();
  watchdog.join();
  return !rescued;
}

TEST(LineEcho, AReaderThatStopsReadingNeverHoldsTheWriterUp) {
  TestApplication();
  UnreadPipe pipe;
  LineEcho echo(pipe.write_end(), 16 * 1024);
  constexpr int kLines = 20000;  // about 1.4 MB, far beyond the pipe and the bound
  ASSERT_TRUE(FinishesWithoutTheReader(
      [&] {
        for (int n = 0; n < kLines; ++n) echo.WriteLine(NumberedLine(n));
      },
      pipe));
  EXPECT_LE(echo.pending_bytes(), 16u * 1024) << "what waits is bounded";
  EXPECT_GT(echo.dropped_lines(), 0u);

  // The reader comes back: it gets whole lines, in order, the kept ones
  // after what the pipe held; together with the dropped ones they are all.
  std::string received = pipe.ReadAll();
  while (!echo.Flush()) received += pipe.ReadAll();
  received += pipe.ReadAll();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), '\n');
  const auto lines = SplitLines(received);
  int last = -1;
  for (const auto& line : lines) {
    const auto at = line.find("> line ");
    ASSERT_NE(at, std::string::npos) << "a whole line: " << line;
    const int n = std::stoi(line.substr(at + 7));
    EXPECT_EQ(line, NumberedLine(n)) << "a whole line";
    EXPECT_GT(n, last) << "in order";
    last = n;
  }
  EXPECT_EQ(lines.size() + echo.dropped_lines(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(SplitLines(received).front(), NumberedLine(0));

  // With room again, new lines go straight through.
  echo.WriteLine(NumberedLine(kLines));
  EXPECT_EQ(pipe.ReadAll(), NumberedLine(kLines) + "\n");
  EXPECT_EQ(echo.pending_bytes(), 0u);
}

TEST(LineEcho, TheSharedDescriptionKeepsItsFlags) {
  UnreadPipe pipe;
  const int before = ::fcntl(pipe.write_end(), F_GETFL);
  {
    LineEcho echo(pipe.write_end());
    echo.WriteLine("one");
    EXPECT_EQ(::fcntl(pipe.write_end(), F_GETFL), before) << "a terminal shared with a shell stays blocking";
  }
  EXPECT_EQ(pipe.ReadAll(), "one\n");
  EXPECT_NE(::fcntl(pipe.write_end(), F_GETFD), -1) << "the caller's descriptor stays open";
}

TEST(LineEcho, AReaderThatIsGoneLosesTheLinesAndNothingElse) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  LineEcho echo(fds[1]);
  ::close(fds[0]);
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);  // as the station has it
  echo.WriteLine("nobody reads this");
  echo.WriteLine("nor this");
  std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(echo.dropped_lines(), 2u);
  EXPECT_EQ(echo.pending_bytes(), 0u);
  ::close(fds[1]);
}

TEST(LineEcho, AClosedDescriptorIsNeverWrittenEvenOnceItsNumberIsReused) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int closed = fds[1];
  ::close(closed);
  LineEcho echo(closed);
  // The number comes back for another file.
  UnreadPipe other;
  ASSERT_EQ(::dup3(other.write_end(), closed, O_CLOEXEC), closed);
  echo.WriteLine("for standard output only");
  EXPECT_EQ(echo.dropped_lines(), 1u);
  EXPECT_EQ(other.ReadAll(), "");
  ::close(closed);
  ::close(fds[0]);
}

TEST(SessionLogPage, EchoToAPipeNobodyReadsNeverStallsThePage) {
  TestApplication();
  UnreadPipe pipe;
  CSessionLogPage page;
  page.EchoTo(pipe.write_end());
  constexpr int kLines = 5000;  // several times what a pipe holds
  // The page's own thread logs (as the main cycle does), then a worker.
  ASSERT_TRUE(FinishesWithoutTheReader(
      [&] {
        QMetaObject::invokeMethod(
            &page,
            [&] {
              for (int n = 0; n < kLines; ++n) page.AppendLine("from the window " + std::to_string(n));
            },
            Qt::BlockingQueuedConnection);
        for (int n = 0; n < kLines; ++n) page.AppendLine("from a worker " + std::to_string(n));
      },
      pipe));
  // The worker's lines reach the page through its event queue: wait for the last.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return page.LineCount() > 0 && page.Line(0).find("> from a worker 4999") != std::string::npos;
  })) << page.Line(0);
  EXPECT_EQ(page.LineCount(), CSessionLogPage::kMaxLines);
  ASSERT_NE(page.echo(), nullptr);
  EXPECT_GT(page.echo()->dropped_lines(), 0u);

  // Read on: the page hands the kept lines out as room comes, by itself.
  std::string received = pipe.ReadAll();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    received += pipe.ReadAll();
    return page.echo()->pending_bytes() == 0;
  }));
  received += pipe.ReadAll();
  EXPECT_EQ(SplitLines(received).size() + page.echo()->dropped_lines(), 2u * kLines);
  EXPECT_NE(received.find("> from the window 0\n"), std::string::npos) << "the first lines went out";

  // With the reader back, lines go straight through again.
  page.AppendLine("after the reader came back");
  EXPECT_NE(pipe.ReadAll().find("> after the reader came back\n"), std::string::npos);
}

TEST(SessionLogPage, LinesScrollAcross750Pixels) {
  TestApplication();
  CSessionLogPage page;
  page.resize(500, 260);
  page.show();
  const QListWidget& list = page.list();
  struct Case {
    const char* label;
    std::string line;
  } cases[] = {
      {"a short line", "Orvan Started."},
      {"a line far longer than the extent", std::string(400, 'W')},
  };
  for (const auto& c : cases) {
    page.InsertLine(c.line, 1237116600);
    QApplication::processEvents();
    EXPECT_EQ(list.horizontalScrollBar()->maximum() + list.viewport()->width(), 750) << c.label;
  }
  page.Clear();
  QApplication::processEvents();
  EXPECT_EQ(list.horizontalScrollBar()->maximum() + list.viewport()->width(), 750) << "and with no line at all";
}

}  // namespace
}  // namespace orvan::testing
