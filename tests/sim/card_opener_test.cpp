/*
 * Tests OpenCard and OpenSimulatedCard, which turn a card source and a tick clock into a card
 * object or null. Each test writes an ini profile with a [SimulatedCard] section into a temporary
 * folder, opens a simulated card from it and drives it through the pci helpers: force a trigger,
 * check that a capture waits, then read its words into a StrikeRecord. Other cases check what is
 * printed to standard error and where the per-card lock file goes: beside the profile as its path
 * plus .lock, or in XDG_RUNTIME_DIR for the all-defaults card.
 */
#include "sim/card_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/card_registers.h"
#include "platform/pci/card_access.h"
#include "sim_test_support.h"

namespace orvan::sim {
namespace {

using testing::TempFolder;

// Counts overlapping matches, since each search restarts one character past the previous hit: "aa"
// occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CardOpenerTest : public ::testing::Test {
 protected:
  pci::CardSource Simulated(const std::string& path) const {
    return pci::CardSource{pci::CardSource::Kind::Simulated, path};
  }
  // Every call writes the same card.ini, so a later call replaces the earlier profile and returns
  // the same path.
  std::string Profile(const std::string& keys) const {
    return folder_.Write("card.ini", "[SimulatedCard]\n" + keys);
  }

  TempFolder folder_;
  ManualTickClock clock_;
};

TEST_F(CardOpenerTest, OpensTheCardTheProfileDescribes) {
  // 258 is 0x0102, so the detector number is expected high byte first, 0x01 at GPS block byte 155
  // and 0x02 at 156.
  const std::string path = Profile("DetectorNumber=258\nTraceFile=" + folder_.File("t.trace") + "\n");
  auto card = OpenCard(Simulated(path), clock_);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(pci::HasTimestampOption(*card));
  pci::WriteForceTrigger(*card);
  ASSERT_TRUE(pci::IsCaptureWaiting(*card));
  StrikeRecord record;
  pci::ReadCaptureWords(*card, record);
  EXPECT_EQ(record.GpsBlockByte(155), 0x01);
  EXPECT_EQ(record.GpsBlockByte(156), 0x02);
  // The trace must hold 2 + 2 + 2 × 1024 = 2052 lines, two for each of the 1024 capture words plus
  // four others.
  EXPECT_EQ(testing::ReadLines(folder_.File("t.trace")).size(), 2u + 2u + 2u * 1024u);
}

TEST_F(CardOpenerTest, AbsentCardOrUnusableProfileOpensNothing) {
  struct Case {
    const char* label;
    std::string path;
    const char* said;  // on standard error; empty: nothing needs saying
  };
  // find of an empty string always returns 0, so the case with an empty said checks only that
  // nothing is opened, not what is printed.
  const Case cases[] = {
      {"card not present", Profile("Present=0\n"), ""},
      {"profile missing", folder_.File("nowhere.ini"), "nowhere.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCard(Simulated(c.path), clock_), nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
  }
}

TEST_F(CardOpenerTest, NoTimestampOptionStillOpens) {
  auto card = OpenCard(Simulated(Profile("TimestampOption=0\n")), clock_);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(pci::HasTimestampOption(*card));
}

TEST_F(CardOpenerTest, NonsenseValuesAreReportedOnceAndDefaulted) {
  const std::string path = Profile("DetectorNumber=abc\nStrikeIntervalMs=-1\nSeed=3\n");
  ::testing::internal::CaptureStderr();
  // Called directly, with standard error captured so the reported problems can be counted.
  auto card = OpenSimulatedCard(path, clock_);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(card, nullptr);
  // Each bad key must be reported exactly once, and the valid Seed not at all.
  EXPECT_EQ(Occurrences(errors, "DetectorNumber"), 1) << errors;
  EXPECT_EQ(Occurrences(errors, "StrikeIntervalMs"), 1) << errors;
  EXPECT_EQ(Occurrences(errors, "Seed"), 0) << errors;
  pci::WriteForceTrigger(*card);
  StrikeRecord record;
  pci::ReadCaptureWords(*card, record);
  EXPECT_EQ(record.GpsBlockByte(155), 0x00);  // the default detector number, 1
  EXPECT_EQ(record.GpsBlockByte(156), 0x01);
  pci::WriteStart(*card);
  ASSERT_TRUE(card->next_strike_ms().has_value());  // the default interval, not none
}

TEST_F(CardOpenerTest, ACardHeldByAnotherOpenerCannotBeOpened) {
  const std::string path = Profile("Seed=5\n");
  auto first = OpenCard(Simulated(path), clock_);
  ASSERT_NE(first, nullptr);
  // The lock is a file named after the profile path with .lock appended.
  EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
  ::testing::internal::CaptureStderr();
  // A second opener of the same profile gets null and must say the card is in use.
  EXPECT_EQ(OpenCard(Simulated(path), clock_), nullptr);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("in use"), std::string::npos) << errors;
  // Another profile is another card.
  const std::string other = folder_.Write("other.ini", "[SimulatedCard]\n");
  EXPECT_NE(OpenCard(Simulated(other), clock_), nullptr);
  // Releasing the first card frees its lock, so the same profile opens again.
  first.reset();
  EXPECT_NE(OpenCard(Simulated(path), clock_), nullptr);
}

TEST_F(CardOpenerTest, DefaultCardIsLockedInTheRuntimeFolder) {
  // The value is copied into a string before setenv, since the pointer from getenv may not stay
  // valid afterwards.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  // An empty profile path names the all-defaults card, locked under a fixed file name in the
  // runtime folder.
  EXPECT_EQ(SimulatedCardLockPath(""), folder_.File("orvan-simulated-card.lock"));
  {
    auto first = OpenCard(Simulated(""), clock_);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder_.File("orvan-simulated-card.lock")));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCard(Simulated(""), clock_), nullptr);
    ::testing::internal::GetCapturedStderr();
  }
  // Restores the variable, or removes it if it was unset, so later tests see the environment as it
  // was.
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST_F(CardOpenerTest, LockFallsBackWhenItCannotLiveBesideTheProfile) {
  const std::string path = Profile("");
  // Something that is not a lock file stands where the lock would go.
  ASSERT_EQ(mkdir((path + ".lock").c_str(), 0700), 0);
  // With a folder blocking the usual lock path the first open still succeeds, and the second must
  // fail, so both openers chose the same alternative lock.
  auto first = OpenCard(Simulated(path), clock_);
  ASSERT_NE(first, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenCard(Simulated(path), clock_), nullptr) << "both openers agree on the fallback lock";
  ::testing::internal::GetCapturedStderr();
}

TEST_F(CardOpenerTest, LockFilesOfTheSimulatedCardArePrivate) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  ::chmod(folder_.path().c_str(), 0700);
  // Even a umask that takes nothing away leaves them to their owner.
  const mode_t old_mask = ::umask(0);
  {
    auto beside_profile = OpenCard(Simulated(Profile("")), clock_);
    auto all_defaults = OpenCard(Simulated(""), clock_);
    ASSERT_NE(beside_profile, nullptr);
    ASSERT_NE(all_defaults, nullptr);
    // Profile("") rewrites the same card.ini, so it yields the same path and lock as
    // beside_profile.
    for (const std::string& lock : {SimulatedCardLockPath(Profile("")), SimulatedCardLockPath("")}) {
      SCOPED_TRACE(lock);
      struct stat info {};
      ASSERT_EQ(::stat(lock.c_str(), &info), 0);
      // With the umask at 0, owner-only read-write can only come from the mode the opener itself
      // chose.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
  ::umask(old_mask);
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST_F(CardOpenerTest, BusSourceLooksOnTheBus) {
  // A real card on the bus would make OpenCard succeed, so the test is skipped there; otherwise
  // the default-constructed source, looked for on the bus, must open nothing.
  if (std::filesystem::exists("/sys/bus/pci/drivers") && pci::OpenBusCard() != nullptr) {
    GTEST_SKIP() << "a detector card is on this machine's bus";
  }
  EXPECT_EQ(OpenCard(pci::CardSource{}, clock_), nullptr);
}

}  // namespace
}  // namespace orvan::sim
