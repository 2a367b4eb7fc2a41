/*
 * Tests EventLoop, BroadcastRing, LineFramer and Resolver. EventLoop tasks run on the loop's own
 * thread, so the tests Post work and then call RunAndWait with a no-op as a barrier: once it
 * returns, the tasks posted before it have run, and data they wrote can be read on the test
 * thread. Flag lets the test thread block until a callback on another thread has fired, with a
 * timeout so a missing callback fails instead of hanging. The ring, framer and resolver tests
 * check the sequence numbers the ring keeps, line cutting under any split of reads, and resolver
 * callbacks across threads.
 */
#include "platform/net/event_loop.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/broadcast_ring.h"
#include "platform/net/line_framer.h"
#include "platform/net/net.h"
#include "platform/net/resolver.h"

namespace orvan::net {
namespace {

using namespace std::chrono_literals;

// Waits for a condition set by another thread.
class Flag {
 public:
  // set_ is written under the lock, so a waiter checking the predicate cannot miss it; notify_all
  // wakes every waiter.
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  // The predicate form returns true at once if Set already ran and skips spurious wakeups; it
  // returns false only when the timeout passes with set_ still false.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(EventLoop, RunsPostedTasksInOrderOnItsOwnThread) {
  EventLoop loop;
  ASSERT_TRUE(loop.Start());
  std::vector<int> order;  // loop thread only, read after RunAndWait
  std::thread::id ran_on;
  // i is captured by value so each task pushes its own number; order and ran_on are touched only
  // on the loop thread.
  for (int i = 0; i < 100; ++i) loop.Post([&, i] { order.push_back(i); ran_on = std::this_thread::get_id(); });
  // The no-op RunAndWait returns only after the 100 tasks posted before it, so order is complete
  // when it is read.
  ASSERT_TRUE(loop.RunAndWait([] {}, 10s));
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(EventLoop, TasksPostedFromManyThreadsAllRun) {
  EventLoop loop;
  ASSERT_TRUE(loop.Start());
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      // 4 threads post 1000 tasks each, so every one of the 4000 concurrent Posts must run; ran is
      // atomic because it is read on the test thread.
      for (int i = 0; i < 1000; ++i) loop.Post([&] { ++ran; });
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(loop.RunAndWait([] {}, 10s));
  EXPECT_EQ(ran.load(), 4000);
}

TEST(EventLoop, WakesOnReadinessAndStopsWatchingOnUnwatch) {
  EventLoop loop;
  ASSERT_TRUE(loop.Start());
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  std::atomic<int> events{0};
  Flag readable;
  // Watch is called inside RunAndWait so it runs on the loop thread.
  ASSERT_TRUE(loop.RunAndWait([&] {
    EXPECT_TRUE(loop.Watch(pair[0], EPOLLIN, [&](std::uint32_t bits) {
      char byte;
      // The socket is nonblocking, so this drains every queued byte and stops when recv fails,
      // leaving nothing to signal again.
      while (::recv(pair[0], &byte, 1, 0) == 1) {
      }
      if ((bits & EPOLLIN) != 0) ++events;
      readable.Set();
    }));
  }));
  ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
  ASSERT_TRUE(readable.WaitFor(10s));
  // Unwatch also runs on the loop thread; the "y" sent afterwards must not reach the callback, so
  // events stays at 1.
  ASSERT_TRUE(loop.RunAndWait([&] { loop.Unwatch(pair[0]); }));
  ASSERT_EQ(::send(pair[1], "y", 1, 0), 1);
  ASSERT_TRUE(loop.RunAndWait([] {}));
  std::this_thread::sleep_for(50ms);  // a stray event would have come by now; the result does not depend on it
  EXPECT_EQ(events.load(), 1);
  ::close(pair[0]);
  ::close(pair[1]);
}

// All four timers are set inside one task, so their due times are measured from nearly the same
// moment: 10 ms pushes 1, the 20 ms timer is cancelled before it is due, 30 ms pushes 3, and 40 ms
// sets done. The final RunAndWait makes the loop's writes to fired visible before the check.
TEST(EventLoop, TimersFireInDueOrderAndCancelledOnesNever) {
  EventLoop loop;
  ASSERT_TRUE(loop.Start());
  std::vector<int> fired;
  Flag done;
  ASSERT_TRUE(loop.RunAndWait([&] {
    loop.After(30ms, [&] { fired.push_back(3); });
    loop.After(10ms, [&] { fired.push_back(1); });
    const auto cancelled = loop.After(20ms, [&] { fired.push_back(2); });
    loop.Cancel(cancelled);
    loop.After(40ms, [&] { done.Set(); });
  }));
  ASSERT_TRUE(done.WaitFor(10s));
  ASSERT_TRUE(loop.RunAndWait([] {}));
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

// The reporter is set before Start and is called on the loop thread, so reported is guarded by a
// mutex; the task posted after the throw still running shows the loop went on.
TEST(EventLoop, AThrowingTaskIsReportedAndTheLoopGoesOn) {
  EventLoop loop;
  std::mutex mutex;
  std::vector<std::string> reported;
  loop.SetErrorReporter([&](const std::string& what) {
    std::lock_guard lock(mutex);
    reported.push_back(what);
  });
  ASSERT_TRUE(loop.Start());
  loop.Post([] { throw std::runtime_error("boom"); });
  bool after = false;
  ASSERT_TRUE(loop.RunAndWait([&] { after = true; }));
  EXPECT_TRUE(after);
  std::lock_guard lock(mutex);
  EXPECT_EQ(reported, std::vector<std::string>{"boom"});
}

// Without Start, RunAndWait runs the function on the calling thread and returns true.
TEST(EventLoop, RunAndWaitWithoutARunningLoopRunsAtOnce) {
  EventLoop loop;
  bool ran = false;
  EXPECT_TRUE(loop.RunAndWait([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// With room for 4, publishing 6 items returns sequence numbers 0 to 5 and moves Head to 6; At
// gives nullptr for numbers below Head minus 4 (here 0 and 1) and for Head or beyond.
TEST(BroadcastRing, EachConsumerReadsFromItsOwnPositionUntilAFullRingBehind) {
  BroadcastRing<int> ring(4);
  EXPECT_EQ(ring.Head(), 0u);
  EXPECT_EQ(ring.At(0), nullptr) << "nothing published yet";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ring.Publish(i * 10), static_cast<std::uint64_t>(i));
  EXPECT_EQ(ring.Head(), 6u);
  // Numbers 2 to 5 are kept; 0 and 1 were overwritten.
  EXPECT_EQ(ring.At(0), nullptr);
  EXPECT_EQ(ring.At(1), nullptr);
  for (std::uint64_t n = 2; n < 6; ++n) {
    ASSERT_NE(ring.At(n), nullptr) << n;
    EXPECT_EQ(*ring.At(n), static_cast<int>(n) * 10);
  }
  EXPECT_EQ(ring.At(6), nullptr) << "not published yet";
}

// The handle from At keeps "first" readable after "second" has taken the only slot, even though
// At(0) now gives nullptr.
TEST(BroadcastRing, AnItemInFlightOutlivesItsSlot) {
  BroadcastRing<std::string> ring(1);
  ring.Publish("first");
  const auto held = ring.At(0);
  ring.Publish("second");
  EXPECT_EQ(ring.At(0), nullptr);
  EXPECT_EQ(*held, "first");
}

// Each case uses a limit of 8 bytes: a longer line is handed over as its first 8 bytes and the
// rest up to its line feed is dropped, whether it came in one read or several. partial_left says
// whether unfinished text should remain afterwards.
TEST(LineFramer, CutsLinesWhateverTheReads) {
  const struct {
    const char* label;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    bool partial_left;
  } cases[] = {
      {"two lines in one read", {"FT\nSQ 5\n"}, {"FT", "SQ 5"}, false},
      {"a line across reads", {"S", "Q", " 6\n"}, {"SQ 6"}, false},
      {"text after the last line feed waits", {"FT\nSQ"}, {"FT"}, true},
      {"empty lines", {"\n\n"}, {"", ""}, false},
      {"a long line is cut to its first 8 bytes", {"0123456789abc\nX\n"}, {"01234567", "X"}, false},
      {"a long line across reads", {"01234", "56789", "ab\nY\n"}, {"01234567", "Y"}, false},
  };
  for (const auto& c : cases) {
    LineFramer framer(8);
    std::vector<std::string> lines;
    for (const auto& read : c.reads) {
      framer.Feed(read.data(), read.size(), [&](std::string_view line) { lines.emplace_back(line); });
    }
    EXPECT_EQ(lines, c.lines) << c.label;
    EXPECT_EQ(framer.HasPartial(), c.partial_left) << c.label;
  }
}

// The first Flush hands over "FT"; the second has nothing left to give; the later line feed then
// ends an empty line, showing that Flush cleared the buffer.
TEST(LineFramer, FlushHandsOverTheUnfinishedLineOnce) {
  LineFramer framer(128);
  std::vector<std::string> lines;
  const auto take = [&](std::string_view line) { lines.emplace_back(line); };
  framer.Feed("FT", 2, take);
  framer.Flush(take);
  framer.Flush(take);
  framer.Feed("\n", 1, take);
  EXPECT_EQ(lines, (std::vector<std::string>{"FT", ""}));
}

TEST(Resolver, AnswersOnItsOwnThread) {
  Resolver resolver;
  Flag answered;
  std::optional<std::uint32_t> address;
  std::thread::id answered_on;
  ASSERT_TRUE(resolver.LookUp("localhost", [&](std::optional<std::uint32_t> found) {
    address = found;
    answered_on = std::this_thread::get_id();
    answered.Set();
  }));
  ASSERT_TRUE(answered.WaitFor(30s));
  ASSERT_TRUE(address);
  EXPECT_EQ((Endpoint{*address, 0}.AddressText()), "127.0.0.1");
  EXPECT_NE(answered_on, std::this_thread::get_id());
}

// Destroying the Resolver with 20 lookups outstanding: any answers given before destruction are
// counted in at_destruction, and none may follow it.
TEST(Resolver, NoAnswerAfterItIsGone) {
  std::atomic<int> answers{0};
  {
    Resolver resolver;
    for (int i = 0; i < 20; ++i) resolver.LookUp("localhost", [&](std::optional<std::uint32_t>) { ++answers; });
  }
  const int at_destruction = answers.load();
  std::this_thread::sleep_for(100ms);  // a late answer would come now; the result does not depend on it
  EXPECT_EQ(answers.load(), at_destruction);
}

}  // namespace
}  // namespace orvan::net
