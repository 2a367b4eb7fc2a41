/*
 * Exercises CardLock::Take, the exclusive lock on a card's lock file. A second holder is refused
 * with HeldElsewhere, whether it is in this process or in another. Dropping the returned handle,
 * or ending the holding process, frees the lock. New files get a fixed mode whatever the umask.
 * Symbolic links and missing folders fail with CannotOpen, and folders are refused. Each test
 * works in its own mkdtemp folder, which TearDown removes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pci/card_source.h"

namespace orvan::pci {
namespace {

class CardLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/orvan-card-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

// The second Take fails even from the same process, so the lock is never granted twice to one
// holder. Only reset() of the first handle frees it.
TEST_F(CardLockTest, SecondTakeFailsUntilTheFirstIsReleased) {
  const std::string path = Path("card.lock");
  auto first = CardLock::Take(path);
  ASSERT_NE(first, nullptr);
  CardLock::LockFailure failure{};
  EXPECT_EQ(CardLock::Take(path, failure), nullptr);
  EXPECT_EQ(failure, CardLock::LockFailure::HeldElsewhere);
  first.reset();
  EXPECT_NE(CardLock::Take(path), nullptr);
}

TEST_F(CardLockTest, AnotherProcessHoldingTheCardBlocksTheOpen) {
  const std::string path = Path("card.lock");
  // Two pipes keep the processes in step. The child reports whether it got the lock, then blocks
  // in read until the parent has made its own attempt. This way the parent's Take surely runs
  // while the child holds the lock.
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = CardLock::Take(path);
    const char held = lock != nullptr ? 'y' : 'n';
    (void)!write(to_parent[1], &held, 1);
    char go;
    (void)!read(to_child[0], &go, 1);  // hold until the parent has tried
    // _exit ends the forked copy without running exit handlers. The process end closes its files,
    // which drops the lock.
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(to_parent[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  CardLock::LockFailure failure{};
  EXPECT_EQ(CardLock::Take(path, failure), nullptr);
  EXPECT_EQ(failure, CardLock::LockFailure::HeldElsewhere);
  (void)!write(to_child[1], "x", 1);
  int status = 0;
  // Waiting makes sure the child has exited, and so released the lock, before the next Take.
  waitpid(child, &status, 0);
  // The child's exit released the lock.
  EXPECT_NE(CardLock::Take(path), nullptr);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

TEST_F(CardLockTest, NewLockFileCanBeSharedByEveryUser) {
  const std::string path = Path("card.lock");
  // With umask 022, a plain create at 0666 would yield 0644. The expected 0666 therefore means the
  // mode is set past the umask.
  const mode_t old_mask = umask(022);
  auto lock = CardLock::Take(path);
  umask(old_mask);
  ASSERT_NE(lock, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(CardLockTest, NewPrivateLockFileIsTheOwnersAlone) {
  const std::string path = Path("card.lock");
  // A umask of 0 would leave a 0666 request unchanged, so the 0600 here comes from OwnerOnly and
  // not from the mask. The second Take shows that the private file still locks.
  const mode_t old_mask = umask(0);
  auto lock = CardLock::Take(path, CardLock::Sharing::OwnerOnly);
  umask(old_mask);
  ASSERT_NE(lock, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CardLock::LockFailure failure{};
  EXPECT_EQ(CardLock::Take(path, failure, CardLock::Sharing::OwnerOnly), nullptr);
  EXPECT_EQ(failure, CardLock::LockFailure::HeldElsewhere);
}

TEST_F(CardLockTest, RefusesWhatIsNotARegularFile) {
  // A planted symbolic link must never be followed (nor its target made world-writable).
  const std::string target = Path("victim");
  // The target gets content and mode 0600, so the checks below can see whether Take touched it
  // through the link.
  std::ofstream(target) << "keep";
  chmod(target.c_str(), 0600);
  const std::string link = Path("card.lock");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  CardLock::LockFailure failure{};
  EXPECT_EQ(CardLock::Take(link, failure), nullptr);
  EXPECT_EQ(failure, CardLock::LockFailure::CannotOpen);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder bearing the lock file's name is refused too; only the null result is checked for it.
  ASSERT_EQ(mkdir(Path("folder.lock").c_str(), 0700), 0);
  EXPECT_EQ(CardLock::Take(Path("folder.lock")), nullptr);
}

TEST_F(CardLockTest, MissingFolderIsAFailureNotACrash) {
  CardLock::LockFailure failure{};
  EXPECT_EQ(CardLock::Take(Path("no/such/folder/card.lock"), failure), nullptr);
  EXPECT_EQ(failure, CardLock::LockFailure::CannotOpen);
}

}  // namespace
}  // namespace orvan::pci
