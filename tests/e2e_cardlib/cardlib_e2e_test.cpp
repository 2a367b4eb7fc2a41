// The card library in network mode against the real orvanwatch, headless on
// the simulated card, over loopback sockets; the console display program;
// and a program built against the installed header and library only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zephrin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/strike_record.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using Stream = ChildProcess::Stream;
using Clock = std::chrono::steady_clock;

// The station's fixed display port; both the raw client and the library connect to it.
constexpr int kDisplayPort = 9736;
const std::string kConnectLine = "Display client connection. (";
const std::string kDisconnectLine = "Display client disconnect. (";
const std::string kForcedLine = "Display client forced trigger.";

// Polls every 5 ms. It returns true as soon as the condition holds, and false once the timeout has
// passed without it.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Makes one connect attempt to the display port and returns -1 when refused, so callers retry it
// inside WaitUntil.
int ConnectRaw(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(kDisplayPort);
  ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) return fd;
  ::close(fd);
  return -1;
}

// A plain display client beside the library, keeping every record the station sends.
class RawClient {
 public:
  explicit RawClient(int fd) : fd_(fd) {
    // The receive thread joins recv pieces into whole records: `have` grows until the record is
    // full, then the record is kept and filling starts over.
    thread_ = std::thread([this] {
      StrikeRecord record;
      std::size_t have = 0;
      while (!stop_) {
        pollfd entry{fd_, POLLIN, 0};
        // The 20 ms poll lets the loop see stop_ soon after the destructor sets it.
        if (::poll(&entry, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd_, record.bytes.data() + have, record.bytes.size() - have, 0);
        // When the peer closes or an error occurs, the thread ends and keeps the records it has.
        if (n <= 0) return;
        have += static_cast<std::size_t>(n);
        if (have < record.bytes.size()) continue;
        have = 0;
        std::lock_guard lock(mutex_);
        records_.push_back(record);
      }
    });
  }
  // Joins the thread before closing the socket, so the thread never polls a closed descriptor.
  ~RawClient() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // Returns a copy taken under the lock, so the caller can read it while the thread keeps adding.
  std::vector<StrikeRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<StrikeRecord> records_;
  std::thread thread_;
};

// The board holds exactly the samples of the record's bytes.
bool BoardIsRecord(const Zephrin_BoardData& board, const StrikeRecord& record) {
  // Byte 2i is the channel 1 sample and bit 0 of byte 2i+1 is the marker; channel 2 takes byte 2i
  // of the second half.
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    if (board.Marker[i] != (record.bytes[2 * i + 1] & 0x01)) return false;
    if (board.Channel1[i] != record.bytes[2 * i]) return false;
    if (board.Channel2[i] != record.bytes[kSecondHalfOffset + 2 * i]) return false;
  }
  return true;
}

class CardlibEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { home_.ApplyToThisProcess(); }
  // The library's exports act on one card for the whole process, so each test closes it for the
  // next.
  void TearDown() override { Zephrin_ClosePciCard(); }

  // Starts the station and waits until its display port answers (its
  // listener binds just after it logs that it listens).
  void StartStation(const std::string& profile) {
    station_ = std::make_unique<StationProcess>(profile);
    ASSERT_TRUE(station_->Start()) << station_->process().Transcript();
    int fd = -1;
    ASSERT_TRUE(WaitUntil([&] { return (fd = ConnectRaw(station_->address())) >= 0; }));
    raw_ = std::make_unique<RawClient>(fd);
    // The raw client's connect is the station's first connection line.
    ASSERT_TRUE(Out().WaitForCount(Stream::Out, kConnectLine, 1)) << Out().Transcript();
  }

  // Opens the library on the station: the probe connects and disconnects,
  // then the receive thread connects.
  void OpenLibrary() {
    // Copied into a string because the export takes a non-const char pointer.
    std::string host = station_->address();
    Zephrin_SetOrvanDetectorAddress(host.data(), kDisplayPort);
    ASSERT_EQ(Zephrin_OpenPciCard(), 1);
    // The count of 3 adds the raw client's connection to those of the probe and the receive
    // thread.
    EXPECT_TRUE(Out().WaitForCount(Stream::Out, kConnectLine, 3)) << Out().Transcript();
    EXPECT_TRUE(Out().WaitForCount(Stream::Out, kDisconnectLine, 1)) << Out().Transcript();
  }

  // The next `count` boards the library delivers, taken as a display program does.
  std::vector<Zephrin_BoardData> TakeBoards(std::size_t count, std::chrono::milliseconds timeout = 20s) {
    std::vector<Zephrin_BoardData> boards;
    // Each pass takes every board ready now, restarting the board after each one so the next can
    // come. On timeout, fewer than count boards are returned and the caller checks the size.
    WaitUntil([&] {
      while (boards.size() < count && Zephrin_StrikeReady()) {
        boards.emplace_back();
        Zephrin_GetBoardData(&boards.back());
        Zephrin_RestartBoard();
      }
      return boards.size() == count;
    }, timeout);
    return boards;
  }

  ChildProcess& Out() { return station_->process(); }

  TempHome home_;
  std::unique_ptr<StationProcess> station_;
  std::unique_ptr<RawClient> raw_;
};

TEST_F(CardlibEndToEnd, EverySpontaneousCaptureArrivesInOrderConvertedExactly) {
  StartStation("StrikeIntervalMs=150\n");
  OpenLibrary();
  const std::vector<Zephrin_BoardData> boards = TakeBoards(12);
  ASSERT_EQ(boards.size(), 12u) << Out().Transcript();
  // The plain client has been connected all along; the library's records are a run of its records.
  ASSERT_TRUE(WaitUntil([&] { return raw_->Records().size() >= 12; }));
  // The library connected after the raw client, so its first board may match any raw record. The
  // test finds that record, then waits until twelve raw records follow it.
  std::vector<StrikeRecord> records;
  std::size_t first = 0;
  ASSERT_TRUE(WaitUntil([&] {
    records = raw_->Records();
    for (first = 0; first < records.size(); ++first) {
      if (BoardIsRecord(boards[0], records[first])) return first + boards.size() <= records.size();
    }
    return false;
  })) << "the library's first board is none of the station's records";
  for (std::size_t j = 0; j < boards.size(); ++j) {
    // Consecutive boards must match consecutive raw records: nothing lost, repeated or reordered.
    EXPECT_TRUE(BoardIsRecord(boards[j], records[first + j])) << "board " << j;
  }
}

TEST_F(CardlibEndToEnd, ForceTriggerIsLoggedAndDeliversNoRecord) {
  StartStation("StrikeIntervalMs=0\n");
  OpenLibrary();
  // Counted before the trigger, so a newer squelch write shows that the station re-armed the card
  // after the forced capture.
  const std::size_t squelch_writes = station_->SquelchWrites().size();
  Zephrin_ForceTrigger();
  ASSERT_TRUE(Out().WaitForCount(Stream::Out, kForcedLine, 1)) << Out().Transcript();
  // The station read the forced capture and re-armed the card...
  ASSERT_TRUE(WaitUntil([&] { return station_->SquelchWrites().size() > squelch_writes; }));
  // ...and sent it to no display client.
  EXPECT_FALSE(WaitUntil([] { return Zephrin_StrikeReady(); }, 500ms));
  // With StrikeIntervalMs=0, the test expects no capture except the forced one, and that one
  // reaches neither the library nor the raw client.
  EXPECT_TRUE(raw_->Records().empty());
}

TEST_F(CardlibEndToEnd, SquelchMinusOneReachesTheCardAsFFFF) {
  StartStation("StrikeIntervalMs=0\n");
  OpenLibrary();
  // -1 travels as "SQ -1" and must reach the card as the 16-bit value 0xffff.
  Zephrin_SetSquelch(static_cast<char>(-1));
  auto has_ffff = [&] {
    const auto writes = station_->SquelchWrites();
    return std::find(writes.begin(), writes.end(), "0xffff") != writes.end();
  };
  EXPECT_TRUE(WaitUntil(has_ffff)) << ReadWholeFile(station_->trace_path()).size() << " trace bytes";
}

TEST_F(CardlibEndToEnd, StationRestartIsSurvived) {
  StartStation("StrikeIntervalMs=150\n");
  OpenLibrary();
  ASSERT_EQ(TakeBoards(2).size(), 2u);
  // The raw client goes first so its thread is stopped before the station exits.
  raw_.reset();
  ASSERT_EQ(station_->Stop(), 0) << Out().Transcript();
  // Records sent before the station went may still wait; drop them.
  TakeBoards(1000, 200ms);
  // The 1000-board request above cannot be met, so it drained the queue for its full 200 ms before
  // the restart.
  ASSERT_TRUE(station_->Start()) << Out().Transcript();
  // The library finds the station again by itself.
  EXPECT_TRUE(Out().WaitForCount(Stream::Out, kConnectLine, 1, 15s)) << Out().Transcript();
  // Three fresh boards show that the receive thread reconnected without a new open.
  EXPECT_EQ(TakeBoards(3).size(), 3u) << Out().Transcript();
}

TEST_F(CardlibEndToEnd, DisplayProgramShowsStrikesAndPassesCommands) {
  StartStation("StrikeIntervalMs=200\n");
  // The console display program opens the card through the library on the same station.
  ChildProcess display({BuiltProgram("tools/display_program/zephrin_display"), "--host", station_->address(),
                        "--port", std::to_string(kDisplayPort)},
                       home_.Environment());
  ASSERT_TRUE(display.WaitForLine(Stream::Out, "Card open.")) << display.Transcript();
  EXPECT_TRUE(display.WaitForCount(Stream::Out, " strike: channel 1 peak ", 2)) << display.Transcript();
  display.WriteStdin("f");
  EXPECT_TRUE(display.WaitForLine(Stream::Out, "Forced trigger requested."));
  EXPECT_TRUE(Out().WaitForCount(Stream::Out, kForcedLine, 1)) << Out().Transcript();
  display.WriteStdin("s -1\n");
  EXPECT_TRUE(display.WaitForLine(Stream::Out, "Squelch set to -1."));
  EXPECT_TRUE(WaitUntil([&] {
    const auto writes = station_->SquelchWrites();
    return std::find(writes.begin(), writes.end(), "0xffff") != writes.end();
  }));
  display.WriteStdin("q");
  // "q" closes the card and exits with 0; the closing line is then already in the transcript.
  EXPECT_EQ(display.Wait(), 0);
  EXPECT_TRUE(display.WaitForLine(Stream::Out, "Card closed."));
}

TEST_F(CardlibEndToEnd, ProgramBuiltOnTheInstalledLibraryWorks) {
  if (ORVAN_SANITIZED) GTEST_SKIP() << "the installed library needs the sanitizer runtime";
  const std::string prefix = home_.root() + "/prefix";
  std::string install;
  // Installs the runtime and development components into a private prefix. The commands are joined
  // with &&, so the first failure stops the chain, and the final true ends it.
  for (const char* component : {"zephrin", "zephrin-dev"}) {
    install += std::string(CMAKE_COMMAND) + " --install " + ORVAN_BINARY_DIR + " --prefix " + prefix + " --component " +
               component + " >> " + home_.root() + "/install.log 2>&1 && ";
  }
  install += "true";
  ASSERT_EQ(std::system(install.c_str()), 0) << ReadWholeFile(home_.root() + "/install.log");
  const std::string program = home_.root() + "/installed_client";
  // Only the installed header, library and pkg-config file: no include path or library of the tree.
  const std::string libdir = prefix + "/" + INSTALL_LIBDIR;
  // PKG_CONFIG_PATH finds only the installed zephrin.pc. -Wl,-z,now binds every symbol at load, so
  // an export missing from the installed library fails at start rather than at first call.
  const std::string compile = "export PKG_CONFIG_PATH=" + libdir + "/pkgconfig; " + CXX_COMPILER + " -std=c++17 -o " +
                              program + " " + INSTALLED_CLIENT_SOURCE + " $(" + PKG_CONFIG +
                              " --cflags --libs zephrin) -Wl,-z,now > " + home_.root() + "/compile.log 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << ReadWholeFile(home_.root() + "/compile.log");

  StartStation("StrikeIntervalMs=150\n");
  ChildProcess client({program, station_->address(), std::to_string(kDisplayPort)},
                      home_.Environment({"LD_LIBRARY_PATH=" + libdir}));
  EXPECT_TRUE(client.WaitForLine(Stream::Out, "open 1")) << client.Transcript();
  EXPECT_TRUE(client.WaitForLine(Stream::Out, "strike ", 30s)) << client.Transcript();
  // The client must exit by itself with status 0 within 30 s.
  EXPECT_EQ(client.Wait(30s), 0) << client.Transcript();
}

}  // namespace
}  // namespace orvan::testing
