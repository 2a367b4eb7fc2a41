// The receive thread against a station that misbehaves, over real loopback
// sockets; the back-off runs on a manual clock that the test moves.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cardlib/network_session.h"
#include "test_station.h"

namespace orvan::zephrin {
namespace {

using testing::NumberedRecord;
using testing::Socket;
using testing::TestStation;

constexpr int kDeadlineMs = 5000;
// Long enough for a connect that was due to have been made on loopback.
constexpr int kAbsenceMs = 150;

const std::string kShortText = "Display received data too short: 0 error.";
const std::string kClosedText =
    "Display connection closed by the station before any data arrived; reconnecting less often.";

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class MisbehavingStationTest : public ::testing::Test {
 protected:
  MisbehavingStationTest() {
    address_.Set("127.0.0.1", station_.Port());
    int error = 0;
    started_ = session_.Start(error);
  }

  void SetUp() override {
    ASSERT_TRUE(started_);
    connection_ = station_.AcceptWithin(kDeadlineMs);
    ASSERT_TRUE(connection_.valid()) << "the first connect is made at once";
  }

  // The station sends `bytes` of a record and ends the connection; returns
  // once the library has closed its side.
  void Misbehave(std::size_t bytes) {
    const StrikeRecord record = NumberedRecord(7);
    ASSERT_TRUE(connection_.SendAll(record.bytes.data(), bytes));
    ::shutdown(connection_.fd(), SHUT_WR);
    ASSERT_TRUE(connection_.PeerClosesWithin(kDeadlineMs)) << "the library kept the connection";
    connection_.Close();
  }

  // The library connects again exactly when `delay_ms` has passed on the clock, not before.
  void ExpectReconnectAfter(std::uint32_t delay_ms) {
    clock_.Advance(delay_ms - 1);
    session_.Nudge();
    EXPECT_FALSE(station_.AcceptWithin(kAbsenceMs).valid()) << "reconnected before " << delay_ms << " ms";
    clock_.Advance(1);
    session_.Nudge();
    connection_ = station_.AcceptWithin(kDeadlineMs);
    ASSERT_TRUE(connection_.valid()) << "no reconnection after " << delay_ms << " ms";
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages_.Messages()) {
      EXPECT_EQ(message.caption, "Davadedur Avedoru Data Error");
      texts.push_back(message.text);
    }
    return texts;
  }

  void ReceiveOneGoodRecord() {
    ASSERT_TRUE(connection_.Send(NumberedRecord(1)));
    ASSERT_TRUE(WaitUntil([&] { return session_.Ring().HasRecord(); }));
    RecordRing::Slot taken;
    ASSERT_TRUE(session_.Ring().Take(taken));
    EXPECT_EQ(taken, NumberedRecord(1).bytes);
  }

  TestStation station_;
  ManualTickClock clock_{1000};
  StationAddress address_;
  CommandQueue commands_;
  RecordedMessages messages_;
  NetworkSession session_{address_, commands_, messages_, clock_};
  bool started_ = false;
  Socket connection_;
};

const std::vector<std::uint32_t> kDelays = {10, 20, 40, 80, 160, 320, 640, 1280, 2000, 2000};

TEST_F(MisbehavingStationTest, AcceptAndCloseBacksOffToTheCapAndIsSaidOncePerEpisode) {
  for (std::size_t i = 0; i < kDelays.size(); ++i) {
    Misbehave(0);
    ExpectReconnectAfter(kDelays[i]);
    if (HasFatalFailure()) return;
    // One close is what a station restart looks like; the second in a row is said, once.
    EXPECT_EQ(Texts().size(), i == 0 ? 0u : 1u) << "after failure " << i + 1;
  }
  EXPECT_EQ(Texts().back(), kClosedText);

  // A whole record ends the episode: the next close is ordinary again.
  ReceiveOneGoodRecord();
  Misbehave(0);
  ExpectReconnectAfter(10);
  EXPECT_EQ(Texts().size(), 1u);
  Misbehave(0);
  ExpectReconnectAfter(20);
  EXPECT_EQ(Texts(), (std::vector<std::string>{kClosedText, kClosedText})) << "a new episode is said again";
}

TEST_F(MisbehavingStationTest, ShortRecordsBackOffAndStopBeingShownUntilAWholeRecord) {
  struct Case {
    const char* label;
    std::size_t bytes;
  };
  const Case cases[] = {{"one byte", 1}, {"half a record", 1024}, {"all but the last byte", 2047}};
  std::size_t shown = 0;
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 5; ++i) {
      Misbehave(c.bytes);
      ExpectReconnectAfter(kDelays[i]);
      if (HasFatalFailure()) return;
      // The first short record is shown as always, the one that begins the episode too, then none.
      if (i < 2) ++shown;
      ASSERT_EQ(Texts().size(), shown) << c.label << ", short record " << i + 1;
      EXPECT_EQ(Texts().back(), kShortText) << c.label;
    }
    EXPECT_FALSE(session_.Ring().HasRecord()) << c.label << ": a partial record was stored";
    ReceiveOneGoodRecord();
  }
}

TEST_F(MisbehavingStationTest, CommandsPostedDuringTheBackOffGoOutOnTheNextConnection) {
  Misbehave(0);
  ExpectReconnectAfter(10);
  Misbehave(100);
  commands_.Post(FormatSquelchCommand(5));
  commands_.Post(FormatForceTriggerCommand());
  ExpectReconnectAfter(20);
  EXPECT_EQ(connection_.ReadUpTo(8, kDeadlineMs), "SQ 5\nFT\n");
}

// Holds every free descriptor, so that the next one the process asks for is refused.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(NetworkSessionWithoutDescriptors, DoesNotStartWhenItCouldNeverBeStopped) {
  StationAddress address;
  CommandQueue commands;
  RecordedMessages messages;
  ManualTickClock clock;
  int error = 0;
  {
    DescriptorsExhausted exhausted;
    NetworkSession session(address, commands, messages, clock);
    EXPECT_FALSE(session.Start(error));
  }
  EXPECT_EQ(error, EMFILE);
}

TEST(NetworkSessionWithoutDescriptors, CommandQueueWithoutItsEventStillHasItsCommandsSent) {
  TestStation station;
  StationAddress address;
  address.Set("127.0.0.1", station.Port());
  std::unique_ptr<CommandQueue> commands;
  {
    DescriptorsExhausted exhausted;
    commands = std::make_unique<CommandQueue>();
  }
  ASSERT_FALSE(commands->Posted().Usable());
  RecordedMessages messages;
  ManualTickClock clock;
  NetworkSession session(address, *commands, messages, clock);
  int error = 0;
  ASSERT_TRUE(session.Start(error));
  Socket connection = station.AcceptWithin(kDeadlineMs);
  ASSERT_TRUE(connection.valid());
  commands->Post(FormatForceTriggerCommand());
  EXPECT_EQ(connection.ReadUpTo(3, kDeadlineMs), "FT\n") << "a posted command waited for nothing";
}

}  // namespace
}  // namespace orvan::zephrin
