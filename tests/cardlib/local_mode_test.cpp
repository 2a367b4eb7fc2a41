// Local mode through the shipped library and its exports, on the simulated
// card that SKYRANA_SIMULATED_CARD puts on the bus.
#include <gtest/gtest.h>
#include <zephrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/card_opener.h"
#include "test_station.h"

namespace orvan::zephrin {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The exact stderr line the library prints for each card call made without an open card.
const char kIllegalCallLine[] = "Error: Illegal Skyrana Driver Call\n";

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Returns the lines without their newlines; a file that cannot be opened gives an empty vector.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LocalModeTest : public ::testing::Test {
 protected:
  // Each test gets its own mkdtemp folder with a present card profile that traces into it.
  // SKYRANA_SIMULATED_CARD names that profile, and the station address points at a refusing port.
  void SetUp() override {
    char pattern[] = "/tmp/zephrin-local-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    profile_ = folder_ / "card.ini";
    trace_ = folder_ / "trace.txt";
    WriteProfile("Present=1\nStrikeIntervalMs=0\n");
    ::setenv("SKYRANA_SIMULATED_CARD", profile_.c_str(), 1);
    // No station answers here, so the library chooses local mode.
    std::string host = "127.0.0.1";
    Zephrin_SetOrvanDetectorAddress(host.data(), refusing_.Port());
  }

  void TearDown() override {
    Zephrin_ClosePciCard();
    ::unsetenv("SKYRANA_SIMULATED_CARD");
    fs::remove_all(folder_);
  }

  void WriteProfile(const std::string& keys) {
    // Every profile rewrite appends the TraceFile key, so variants written by a test still trace
    // to the same file.
    std::ofstream(profile_) << "[SimulatedCard]\n" << keys << "TraceFile=" << trace_.string() << "\n";
  }

  std::size_t TraceLength() { return ReadLines(trace_).size(); }
  std::vector<std::string> TraceSince(std::size_t line) {
    auto lines = ReadLines(trace_);
    // Clamping the start to the line count turns a start past the end into an empty result rather
    // than an invalid iterator.
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(line, lines.size())), lines.end());
  }
  // The card addresses the library wrote with W16, in order.
  std::vector<std::string> CardWritesSince(std::size_t line) {
    std::vector<std::string> writes;
    for (const std::string& entry : TraceSince(line)) {
      // rfind at position 0 is a prefix test, so only lines beginning "W16 2 " are kept.
      if (entry.rfind("W16 2 ", 0) == 0) writes.push_back(entry);
    }
    return writes;
  }

  testing::RefusingPort refusing_;
  fs::path folder_;
  fs::path profile_;
  fs::path trace_;
};

// Four calls each print the illegal-call line while SetSquelch stays silent. GetBoardData leaves
// the board untouched, so the 0x42 fill survives; Channel2 reads 0x42424242, as its elements are
// 4-byte values.
TEST_F(LocalModeTest, CardCallsWithoutAnOpenCardAreIllegal) {
  CaptureStderr();
  EXPECT_FALSE(Zephrin_StrikeReady());
  Zephrin_BoardData board;
  std::memset(&board, 0x42, sizeof(board));
  Zephrin_GetBoardData(&board);
  Zephrin_ForceTrigger();
  Zephrin_RestartBoard();
  Zephrin_SetSquelch(7);  // only remembered, no message
  EXPECT_EQ(GetCapturedStderr(), Repeated(kIllegalCallLine, 4));
  EXPECT_EQ(board.Marker[0], 0x42);
  EXPECT_EQ(board.Channel2[511], 0x42424242);
}

TEST_F(LocalModeTest, WithoutACardOpenReturnsZero) {
  // With Present=0 the open fails and the card stays closed, so the next card call is still
  // illegal.
  WriteProfile("Present=0\n");
  EXPECT_EQ(Zephrin_OpenPciCard(), 0);
  CaptureStderr();
  EXPECT_FALSE(Zephrin_StrikeReady());
  EXPECT_EQ(GetCapturedStderr(), kIllegalCallLine);
}

TEST_F(LocalModeTest, ACardHeldByAnotherProgramIsNotOpened) {
  SteadyTickClock clock;
  // Opening the simulated card directly holds it, and the library's open then returns 0. Its
  // stderr output is captured and discarded; after the holder is reset, the open succeeds.
  auto held = sim::OpenSimulatedCard(profile_.string(), clock);
  ASSERT_NE(held, nullptr);
  CaptureStderr();
  EXPECT_EQ(Zephrin_OpenPciCard(), 0);
  GetCapturedStderr();
  held.reset();
  EXPECT_EQ(Zephrin_OpenPciCard(), 1) << "free again once the other program let go";
}

TEST_F(LocalModeTest, ReadsForcedCapturesAsTheCardDeliversThem) {
  ASSERT_EQ(Zephrin_OpenPciCard(), 1);
  EXPECT_EQ(CardWritesSince(0), std::vector<std::string>{"W16 2 0x4 0x0"}) << "open ends with the start write";
  // The card starts armed with nothing waiting; a forced trigger takes a capture at once.
  EXPECT_FALSE(Zephrin_StrikeReady());
  Zephrin_ForceTrigger();
  EXPECT_EQ(CardWritesSince(0).back(), "W16 2 0x2 0x0");
  ASSERT_TRUE(Zephrin_StrikeReady());
  EXPECT_TRUE(Zephrin_StrikeReady()) << "looking changes nothing";

  const std::size_t before = TraceLength();
  Zephrin_BoardData board;
  Zephrin_GetBoardData(&board);
  // Compare with the words the card handed out, as its trace records them.
  std::vector<unsigned> first;
  std::vector<unsigned> second;
  for (const std::string& line : TraceSince(before)) {
    std::istringstream fields(line);
    std::string op;
    unsigned space = 0;
    unsigned address = 0;
    unsigned value = 0;
    // Trace lines read as operation, space, then hex address and value; address 0 is the first
    // data port.
    fields >> op >> space >> std::hex >> address >> value;
    if (op != "R16") continue;
    // Fails if any second-port read comes before all 512 first-port reads.
    ASSERT_TRUE(first.size() == 512 || address == 0) << "all first-port reads come first";
    (address == 0 ? first : second).push_back(value);
  }
  ASSERT_EQ(first.size(), 512u);
  ASSERT_EQ(second.size(), 512u);
  int markers = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    ASSERT_EQ(board.Marker[i], (first[i] >> 8) & 1) << i;
    ASSERT_EQ(board.Channel1[i], static_cast<int>(first[i] & 0xFF)) << i;
    ASSERT_EQ(board.Channel2[i], static_cast<int>(second[i] & 0xFF)) << i;
    markers += board.Marker[i];
  }
  // GetBoardData does not re-arm: the capture still waits until RestartBoard.
  EXPECT_TRUE(Zephrin_StrikeReady());
  Zephrin_RestartBoard();
  EXPECT_EQ(CardWritesSince(before).back(), "W16 2 0x0 0x0") << "squelch 0 right after an open";
  EXPECT_FALSE(Zephrin_StrikeReady());
}

TEST_F(LocalModeTest, RestartBoardWritesTheRememberedSquelchAsItsLowByte) {
  ASSERT_EQ(Zephrin_OpenPciCard(), 1);
  const std::size_t before = TraceLength();
  // The char −1 is remembered and written later as the low byte 0xff.
  Zephrin_SetSquelch(static_cast<char>(-1));
  EXPECT_TRUE(CardWritesSince(before).empty()) << "SetSquelch alone writes nothing";
  Zephrin_RestartBoard();
  const auto lines = TraceSince(before);
  // Latch bit cleared, level written, latch bit set.
  ASSERT_EQ(CardWritesSince(before), std::vector<std::string>{"W16 2 0x0 0xff"});
  // The write sits inside a read at bridge offset 0x50 and a write back to it, so the trace has at
  // least six lines.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.front().rfind("R32 0 0x50 ", 0), 0u);
  EXPECT_EQ(lines.back().rfind("W32 0 0x50 ", 0), 0u);

  // A close and reopen drops the remembered −1, so the next restart writes 0.
  Zephrin_ClosePciCard();
  ASSERT_EQ(Zephrin_OpenPciCard(), 1);
  const std::size_t reopened = TraceLength();
  Zephrin_RestartBoard();
  EXPECT_EQ(CardWritesSince(reopened), std::vector<std::string>{"W16 2 0x0 0x0"}) << "an open forgets the squelch";
}

}  // namespace
}  // namespace orvan::zephrin
