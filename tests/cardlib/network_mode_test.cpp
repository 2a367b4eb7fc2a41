// Network mode against a real TCP listener standing in for the station.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "cardlib/board_conversion.h"
#include "cardlib/library.h"
#include "test_station.h"

namespace orvan::zephrin {
namespace {

using testing::NumberedRecord;
using testing::Socket;
using testing::TestStation;

constexpr int kDeadlineMs = 5000;

// Polls every 2 ms and returns false once the deadline passes. The condition is checked at least
// once even with a zero deadline.
bool WaitUntil(const std::function<bool()>& condition, int deadline_ms = kDeadlineMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The reference result the library's output is compared with.
Zephrin_BoardData Converted(const StrikeRecord& record) {
  Zephrin_BoardData board;
  ConvertRecord(record, board);
  return board;
}

// memcmp compares the whole struct, padding included.
bool SameBoard(const Zephrin_BoardData& a, const Zephrin_BoardData& b) {
  return std::memcmp(&a, &b, sizeof(Zephrin_BoardData)) == 0;
}

class NetworkModeTest : public ::testing::Test {
 protected:
  NetworkModeTest() {
    messages_ = std::make_shared<RecordedMessages>();
    LibraryParts parts;
    parts.messages = messages_;
    // The card opener returns no bridge, so the library has no local card and can only use the
    // station.
    parts.open_card = [](const TickClock&) { return std::unique_ptr<pci::Bridge>(); };
    library_ = std::make_unique<Library>(std::move(parts));
    std::string host = "127.0.0.1";
    library_->SetStationAddress(host.data(), station_.Port());
  }

  // Opens the library and takes the probe's and the receive thread's connections.
  void OpenAndConnect() {
    // The probe connection is accepted first and must be closed by the library; only then does the
    // receive thread's own connection arrive.
    ASSERT_EQ(library_->OpenCard(), 1);
    Socket probe = station_.AcceptWithin(kDeadlineMs);
    ASSERT_TRUE(probe.valid()) << "no probe connection";
    EXPECT_TRUE(probe.PeerClosesWithin(kDeadlineMs)) << "the probe is closed at once";
    connection_ = station_.AcceptWithin(kDeadlineMs);
    ASSERT_TRUE(connection_.valid()) << "the receive thread did not connect";
  }

  std::size_t Stored() {
    RecordRing* ring = library_->NetworkRing();
    // No ring, as when network mode is not active, counts as zero stored records.
    return ring == nullptr ? 0 : ring->Count();
  }

  TestStation station_;
  std::shared_ptr<RecordedMessages> messages_;
  std::unique_ptr<Library> library_;
  Socket connection_;
};

// All 20 records arrive as one burst, so the reader must split the stream at record boundaries.
// Each GetBoardData takes the oldest record, giving 1 to 20 in order, then nothing is ready.
TEST_F(NetworkModeTest, RecordsArriveInOrderAndConvertExactly) {
  OpenAndConnect();
  EXPECT_FALSE(library_->StrikeReady());
  std::string burst;
  for (int n = 1; n <= 20; ++n) {
    const StrikeRecord record = NumberedRecord(n);
    burst.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  ASSERT_TRUE(connection_.SendAll(burst.data(), burst.size()));
  ASSERT_TRUE(WaitUntil([&] { return Stored() == 20; }));

  for (int n = 1; n <= 20; ++n) {
    ASSERT_TRUE(library_->StrikeReady()) << n;
    Zephrin_BoardData board;
    library_->GetBoardData(&board);
    EXPECT_TRUE(SameBoard(board, Converted(NumberedRecord(n)))) << "record " << n;
  }
  EXPECT_FALSE(library_->StrikeReady());
  EXPECT_TRUE(messages_->Messages().empty());
}

// Squelch goes out as a signed decimal. Where char is signed, 0xC8 is −56. RestartBoard sends
// nothing in network mode. Reading one byte more than expected shows that no extra command
// follows.
TEST_F(NetworkModeTest, CommandsGoOutInPostingOrderAndRestartSendsNothing) {
  OpenAndConnect();
  library_->SetSquelch(static_cast<char>(-1));
  library_->ForceTrigger();
  library_->RestartBoard();
  library_->SetSquelch(static_cast<char>(0xC8));
  const std::string expected = "SQ -1\nFT\nSQ -56\n";
  EXPECT_EQ(connection_.ReadUpTo(expected.size() + 1, 500), expected);
  // A forced capture is never sent to display clients, so nothing turns up in the ring.
  EXPECT_FALSE(library_->StrikeReady());
}

// The first record arrives whole and the second is cut at 1000 bytes. A ForceTrigger posted now
// must not go out within 300 ms; once the rest of the second record and a third arrive, "FT"
// follows and all three are stored in order.
TEST_F(NetworkModeTest, CommandsWaitWhileARecordIsBeingRead) {
  OpenAndConnect();
  const StrikeRecord first = NumberedRecord(1);
  const StrikeRecord second = NumberedRecord(2);
  ASSERT_TRUE(connection_.Send(first));
  ASSERT_TRUE(connection_.SendAll(second.bytes.data(), 1000));
  ASSERT_TRUE(WaitUntil([&] { return library_->StrikeReady(); }));

  library_->ForceTrigger();
  EXPECT_EQ(connection_.ReadUpTo(3, 300), "") << "a command went out while a record was half read";

  ASSERT_TRUE(connection_.SendAll(second.bytes.data() + 1000, second.bytes.size() - 1000));
  ASSERT_TRUE(connection_.Send(NumberedRecord(3)));
  EXPECT_EQ(connection_.ReadUpTo(3, kDeadlineMs), "FT\n");
  ASSERT_TRUE(WaitUntil([&] { return Stored() == 3; }));
  for (int n = 1; n <= 3; ++n) {
    Zephrin_BoardData board;
    library_->GetBoardData(&board);
    EXPECT_TRUE(SameBoard(board, Converted(NumberedRecord(n)))) << n;
  }
}

// Each case ends with the station closing. 3000 bytes hold one whole record and a partial tail;
// the others hold none. Every case must produce exactly one short-data message and a reconnection.
TEST_F(NetworkModeTest, BadStreamsShowTheMessageAndReconnect) {
  struct Case {
    const char* label;
    std::size_t bytes;  // sent, then the station closes
    std::size_t whole_records;
  };
  const Case cases[] = {
      {"partial record", 1000, 0},
      {"one record of garbage and a partial one", 3000, 1},
      {"a single byte", 1, 0},
  };
  OpenAndConnect();
  std::mt19937 random(3);
  for (const Case& c : cases) {
    // Random bytes from a fixed seed: the stream need not be a meaningful capture to be stored.
    std::string garbage(c.bytes, '\0');
    for (char& byte : garbage) byte = static_cast<char>(random());
    const std::size_t messages_before = messages_->Messages().size();
    ASSERT_TRUE(connection_.SendAll(garbage.data(), garbage.size())) << c.label;
    connection_.Close();

    ASSERT_TRUE(WaitUntil([&] { return messages_->Messages().size() == messages_before + 1; })) << c.label;
    const auto message = messages_->Messages().back();
    EXPECT_EQ(message.caption, "Davadedur Avedoru Data Error") << c.label;
    EXPECT_EQ(message.text, "Display received data too short: 0 error.") << c.label;

    connection_ = station_.AcceptWithin(kDeadlineMs);
    ASSERT_TRUE(connection_.valid()) << c.label << ": no reconnection";
    ASSERT_EQ(Stored(), c.whole_records) << c.label;
    if (c.whole_records == 1) {
      Zephrin_BoardData board;
      library_->GetBoardData(&board);
      StrikeRecord as_sent;
      // The first kStrikeRecordSize bytes sent are the one stored record, converted like any
      // other.
      std::memcpy(as_sent.bytes.data(), garbage.data(), kStrikeRecordSize);
      EXPECT_TRUE(SameBoard(board, Converted(as_sent))) << c.label;
    }
  }
  // The new connection works.
  ASSERT_TRUE(connection_.Send(NumberedRecord(9)));
  ASSERT_TRUE(WaitUntil([&] { return library_->StrikeReady(); }));
}

// No accept within 300 ms shows that a quiet open connection is kept. The station closing an idle
// connection then brings a reconnection without any message.
TEST_F(NetworkModeTest, StationClosingAnIdleConnectionIsNoticedAndQuietOneStays) {
  OpenAndConnect();
  // Quiet but open: no reconnection.
  EXPECT_FALSE(station_.AcceptWithin(300).valid());

  connection_.Close();
  connection_ = station_.AcceptWithin(kDeadlineMs);
  ASSERT_TRUE(connection_.valid()) << "the library stayed deaf after the station closed";
  EXPECT_TRUE(messages_->Messages().empty()) << "closing while idle is no short receive";
  ASSERT_TRUE(connection_.Send(NumberedRecord(4)));
  ASSERT_TRUE(WaitUntil([&] { return library_->StrikeReady(); }));
}

// The commands are posted while nothing listens and must go out in posting order once the station
// listens again.
TEST_F(NetworkModeTest, StationRestartIsSurvivedAndQueuedCommandsFollow) {
  OpenAndConnect();
  station_.StopListening();
  connection_.Close();
  // While the station is away the commands wait, oldest first.
  library_->SetSquelch(5);
  library_->ForceTrigger();
  ASSERT_TRUE(station_.ListenAgain());
  connection_ = station_.AcceptWithin(kDeadlineMs);
  ASSERT_TRUE(connection_.valid());
  EXPECT_EQ(connection_.ReadUpTo(8, kDeadlineMs), "SQ 5\nFT\n");
  ASSERT_TRUE(connection_.Send(NumberedRecord(5)));
  ASSERT_TRUE(WaitUntil([&] { return library_->StrikeReady(); }));
}

// Closing with 1500 bytes of a record pending must return and end the connection. After the close,
// card calls neither report nor touch the board: the 0x3C fill survives and no message appears.
TEST_F(NetworkModeTest, CloseInTheMiddleOfARecordReturnsAndEndsTheConnection) {
  OpenAndConnect();
  ASSERT_TRUE(connection_.SendAll(NumberedRecord(1).bytes.data(), 1500));
  library_->CloseCard();
  EXPECT_TRUE(connection_.PeerClosesWithin(kDeadlineMs));
  EXPECT_TRUE(messages_->Messages().empty()) << "a close is not a short receive";
  // Network mode after the close: nothing waits, nothing is touched, nothing is shown.
  EXPECT_FALSE(library_->StrikeReady());
  Zephrin_BoardData board;
  std::memset(&board, 0x3C, sizeof(board));
  library_->GetBoardData(&board);
  EXPECT_EQ(board.Marker[0], 0x3C);
  EXPECT_TRUE(messages_->Messages().empty());
}

// A second open returns 1 without a new probe and keeps the stored record. A double close does
// nothing extra, and a later open probes again and starts an empty ring.
TEST_F(NetworkModeTest, SecondOpenKeepsTheFirstAndReopenStartsAFreshRing) {
  OpenAndConnect();
  ASSERT_TRUE(connection_.Send(NumberedRecord(1)));
  ASSERT_TRUE(WaitUntil([&] { return library_->StrikeReady(); }));
  EXPECT_EQ(library_->OpenCard(), 1);
  EXPECT_FALSE(station_.AcceptWithin(200).valid()) << "the second open probed again";
  EXPECT_TRUE(library_->StrikeReady()) << "the second open dropped the ring";

  library_->CloseCard();
  library_->CloseCard();  // a second close is harmless
  OpenAndConnect();
  EXPECT_FALSE(library_->StrikeReady()) << "a reopen starts with an empty ring";
}

TEST_F(NetworkModeTest, DestroyingTheLibraryStopsItsReceiveThread) {
  OpenAndConnect();
  ASSERT_TRUE(connection_.SendAll(NumberedRecord(1).bytes.data(), 700));
  // Destroying the library with 700 bytes of a record pending must still close the station
  // connection.
  library_.reset();  // what unloading the library does
  EXPECT_TRUE(connection_.PeerClosesWithin(kDeadlineMs));
}

// A close with no open shows no message and makes no connection within 50 ms.
TEST_F(NetworkModeTest, CloseWithoutOpenDoesNothing) {
  library_->CloseCard();
  EXPECT_TRUE(messages_->Messages().empty());
  EXPECT_FALSE(station_.AcceptWithin(50).valid());
}

// With no station and no card the open fails. Four card calls then each add a message captioned
// "Error", while SetSquelch adds none.
TEST_F(NetworkModeTest, WithoutStationAndCardOpenFailsAndCardCallsAreIllegal) {
  station_.StopListening();
  EXPECT_EQ(library_->OpenCard(), 0);
  EXPECT_FALSE(library_->StrikeReady());
  library_->ForceTrigger();
  library_->RestartBoard();
  Zephrin_BoardData board;
  std::memset(&board, 0x11, sizeof(board));
  library_->GetBoardData(&board);
  EXPECT_EQ(board.Channel1[0], 0x11111111);
  const auto messages = messages_->Messages();
  ASSERT_EQ(messages.size(), 4u);
  for (const auto& message : messages) {
    EXPECT_EQ(message.caption, "Error");
    EXPECT_EQ(message.text, "Illegal Skyrana Driver Call");
  }
  library_->SetSquelch(3);  // only remembered
  EXPECT_EQ(messages_->Messages().size(), 4u);
}

}  // namespace
}  // namespace orvan::zephrin
