/*
 * Tests three synchronisation pieces: a manual-reset event, a per-name instance lock and a 32-bit
 * millisecond tick clock. The lock tests point the process at a temporary home through
 * testing::TempHome. They then steer where InstanceLock puts its file by setting or clearing
 * XDG_RUNTIME_DIR and XDG_CACHE_HOME, so every lock must be constructed after the environment it
 * should see. Cross-process cases fork a child that takes the lock and then either exits at once
 * or waits on a pipe, and the parent checks what a second opener reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sync/instance_lock.h"
#include "platform/sync/manual_reset_event.h"
#include "platform/sync/tick_clock.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;

// A zero timeout only samples the state, so these checks never block; Reset returns the event to
// the unsignalled state it had at construction.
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

// The waiter may start before or after Set runs; either way WaitFor must return true, so both a
// signal already given and one arriving during the wait are covered.
TEST(ManualResetEvent, SetWakesAWaiterLongBeforeItsTimeOut) {
  ManualResetEvent event;
  bool woke = false;
  std::thread waiter([&] { woke = event.WaitFor(60s); });
  event.Set();
  waiter.join();  // would take a minute if the signal were missed
  EXPECT_TRUE(woke);
}

// Locks are per name and end with their objects: two objects of the same name conflict, a
// different name does not, and leaving the scope must free the name for the forked child.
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
  // The child leaves through _exit, which skips destructors, so InstanceLock never releases the
  // lock itself; exit status 0 means the child really did hold it.
  if (child == 0) {
    InstanceLock held("{test-instance}");
    ::_exit(held.result() == InstanceLock::Result::Acquired ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The lock must be free again once the holder's process is gone.
  InstanceLock after("{test-instance}");
  EXPECT_EQ(after.result(), InstanceLock::Result::Acquired);
}

// Without XDG_RUNTIME_DIR the lock goes to the user's own cache folder; a
// runtime folder that another user could write is passed over the same way.
class InstanceLockFolder : public ::testing::Test {
 protected:
  // Each test gets its own temporary home, and XDG_CACHE_HOME points into it so the fallback cache
  // folder lies inside the test's own tree.
  void SetUp() override {
    home_.ApplyToThisProcess();
    ::setenv("XDG_CACHE_HOME", (home_.root() + "/cache").c_str(), 1);
  }
  // Cleared so that later tests see no cache override.
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  // The path every lock in this fixture is expected to use whenever the runtime folder is passed
  // over.
  std::string CacheLock() const { return home_.root() + "/cache/orvan/{test-instance}.lock"; }
  // Uses lstat so a symbolic link reports its own mode, keeps the permission, setuid, setgid and
  // sticky bits, and returns 0 for a path that cannot be examined, which fails any comparison
  // against 0700 or 0600.
  static unsigned Mode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  testing::TempHome home_;
};

TEST_F(InstanceLockFolder, WithoutARuntimeFolderTheLockIsInAPrivateFolderNeverInTmp) {
  // mkdir's mode is narrowed by the umask, so chmod then sets the world-writable sticky mode
  // exactly.
  const std::string shared = home_.root() + "/shared";
  ::mkdir(shared.c_str(), 01777);
  ::chmod(shared.c_str(), 01777);
  const struct {
    const char* label;
    const char* runtime;  // nullptr: unset
  } cases[] = {{"unset", nullptr}, {"relative", "run/user"}, {"a folder anyone can write", "shared"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.runtime == nullptr) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      // Only the shared case starts with 's'; it gets the absolute shared path, while the relative
      // case is used as written.
      const std::string value = c.runtime[0] == 's' ? shared : c.runtime;
      ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    }
    InstanceLock lock("{test-instance}");
    ASSERT_EQ(lock.result(), InstanceLock::Result::Acquired) << lock.detail();
    EXPECT_EQ(lock.path(), CacheLock());
    // The folder must be owner-only and the lock file owner read-write, with no other bits set.
    EXPECT_EQ(Mode(home_.root() + "/cache/orvan"), 0700u);
    EXPECT_EQ(Mode(CacheLock()), 0600u);
    // Nothing may be created in the world-writable folder even though it was offered.
    EXPECT_FALSE(std::filesystem::exists(shared + "/{test-instance}.lock"));
  }
  // Without XDG_CACHE_HOME: the home's .cache.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(InstanceLock::LockFolder(), home_.home() + "/.cache/orvan");
}

TEST_F(InstanceLockFolder, PlantedLinksAndForeignFoldersAreNeverUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // A file the planted links point at; its content must survive untouched.
  const std::string victim = home_.root() + "/victim";
  {
    std::ofstream(victim) << "keep";
  }
  ::mkdir((home_.root() + "/cache").c_str(), 0700);
  ::mkdir((home_.root() + "/cache/orvan").c_str(), 0700);
  // A link in place of the lock file.
  ASSERT_EQ(::symlink(victim.c_str(), CacheLock().c_str()), 0);
  // Opening through a link that stands in for the lock file must fail rather than follow it.
  InstanceLock through_file_link("{test-instance}");
  EXPECT_EQ(through_file_link.result(), InstanceLock::Result::Failed);
  EXPECT_EQ(testing::ReadWholeFile(victim), "keep");

  // A link in place of the folder.
  std::filesystem::remove_all(home_.root() + "/cache/orvan");
  const std::string elsewhere = home_.root() + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0700);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (home_.root() + "/cache/orvan").c_str()), 0);
  InstanceLock through_folder_link("{test-instance}");
  EXPECT_EQ(through_folder_link.result(), InstanceLock::Result::Failed);
  // The link target must stay empty, showing that nothing was created through the folder link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // Only root can give the folder to another owner with chown, so this case runs only under root.
  if (::geteuid() == 0) {
    // A folder of another user, whatever its mode.
    std::filesystem::remove(home_.root() + "/cache/orvan");
    ::mkdir((home_.root() + "/cache/orvan").c_str(), 0700);
    ASSERT_EQ(::chown((home_.root() + "/cache/orvan").c_str(), 65534, 65534), 0);
    InstanceLock foreign("{test-instance}");
    EXPECT_EQ(foreign.result(), InstanceLock::Result::Failed);
    EXPECT_NE(foreign.detail().find("another user"), std::string::npos) << foreign.detail();
  }
}

TEST_F(InstanceLockFolder, AHeldLockNamesTheProcessThatHoldsIt) {
  // ready carries one byte from child to parent saying whether the child holds the lock; release
  // keeps the child, and so its lock, alive until the parent has checked the second opener.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceLock held("{test-instance}");
    char byte = held.result() == InstanceLock::Result::Acquired ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  {
    InstanceLock second("{test-instance}");
    EXPECT_EQ(second.result(), InstanceLock::Result::AlreadyHeld);
    // rfind from position 0 can only match at the start, so the detail must begin with the word
    // process, the child's pid and an opening parenthesis, such as "process 1234 (".
    EXPECT_EQ(second.detail().rfind("process " + std::to_string(child) + " (", 0), 0u) << second.detail();
  }
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The pipe ends are closed only after waitpid, once the child has exited.
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  InstanceLock after("{test-instance}");
  EXPECT_EQ(after.result(), InstanceLock::Result::Acquired);
}

TEST_F(InstanceLockFolder, NoUsableFolderIsAFailureNotAHolder) {
  // A regular file is given as the runtime folder and as the parent of the cache folder, so
  // neither location can be a folder.
  home_.WriteFile("file", "x");
  ::setenv("XDG_RUNTIME_DIR", (home_.root() + "/file").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home_.root() + "/file/cache").c_str(), 1);
  InstanceLock lock("{test-instance}");
  EXPECT_EQ(lock.result(), InstanceLock::Result::Failed);
  EXPECT_FALSE(lock.detail().empty());
  // An empty folder name is the answer when no location is usable.
  EXPECT_EQ(InstanceLock::LockFolder(), "");
}

TEST(TickClock, ManualClockWrapsLikeTheSystemTickCount) {
  // Starting 16 below the 32-bit limit and advancing 32 gives 0xFFFFFFF0 + 0x20 = 0x100000010, of
  // which only the low 32 bits, 0x10, remain.
  ManualTickClock clock(0xFFFFFFF0u);
  clock.Advance(0x20);
  EXPECT_EQ(clock.NowMs(), 0x10u);
  SteadyTickClock steady;
  const std::uint32_t a = steady.NowMs();
  std::this_thread::sleep_for(2ms);
  // Subtracting in uint32_t keeps the elapsed time right even if the count wraps between the two
  // reads.
  EXPECT_GE(static_cast<std::uint32_t>(steady.NowMs() - a), 2u);
}

}  // namespace
}  // namespace orvan
