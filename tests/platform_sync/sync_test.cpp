#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/sync/instance_lock.h"
#include "platform/sync/manual_reset_event.h"
#include "platform/sync/tick_clock.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSignalledForEveryWaiterUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.WaitFor(0ms));
  event.Set();
  EXPECT_TRUE(event.WaitFor(0ms));
  EXPECT_TRUE(event.WaitFor(0ms)) << "a manual-reset event is not consumed by a wait";
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(1ms));
}

TEST(ManualResetEvent, SetWakesAWaiterLongBeforeItsTimeOut) {
  ManualResetEvent event;
  bool woke = false;
  std::thread waiter([&] { woke = event.WaitFor(60s); });
  event.Set();
  waiter.join();  // would take a minute if the signal were missed
  EXPECT_TRUE(woke);
}

TEST(InstanceLock, OnlyOneHolderAndACrashedHolderBlocksNothing) {
  testing::TempHome home;
  home.ApplyToThisProcess();
  {
    InstanceLock first("{test-instance}");
    ASSERT_EQ(first.result(), InstanceLock::Result::Acquired);
    EXPECT_EQ(first.path(), home.runtime() + "/{test-instance}.lock");
    InstanceLock second("{test-instance}");
    EXPECT_EQ(second.result(), InstanceLock::Result::AlreadyHeld);
    InstanceLock other("{another-instance}");
    EXPECT_EQ(other.result(), InstanceLock::Result::Acquired);
  }
  // A holder that dies without cleaning up.
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceLock held("{test-instance}");
    ::_exit(held.result() == InstanceLock::Result::Acquired ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  InstanceLock after("{test-instance}");
  EXPECT_EQ(after.result(), InstanceLock::Result::Acquired);
}

TEST(InstanceLock, UnusableFolderIsAFailureNotAHolder) {
  testing::TempHome home;
  home.WriteFile("file", "x");
  ::setenv("XDG_RUNTIME_DIR", (home.root() + "/file").c_str(), 1);
  InstanceLock lock("{test-instance}");
  EXPECT_EQ(lock.result(), InstanceLock::Result::Failed);
}

TEST(TickClock, ManualClockWrapsLikeTheSystemTickCount) {
  ManualTickClock clock(0xFFFFFFF0u);
  clock.Advance(0x20);
  EXPECT_EQ(clock.NowMs(), 0x10u);
  SteadyTickClock steady;
  const std::uint32_t a = steady.NowMs();
  std::this_thread::sleep_for(2ms);
  EXPECT_GE(static_cast<std::uint32_t>(steady.NowMs() - a), 2u);
}

}  // namespace
}  // namespace orvan
