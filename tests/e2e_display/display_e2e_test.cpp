// The display port of the real orvanwatch, headless on the simulated card,
// reached by real display clients over loopback sockets.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/net/net.h"
#include "sim/capture_stamp.h"
#include "tests/station_display/display_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using namespace display_test;
using Stream = ChildProcess::Stream;

// The port is the same for every station; the stations in these tests differ only by loopback
// address, which is why two of them can listen on 9736 at once in the two-address test.
constexpr std::uint16_t kDisplayPort = 9736;
// The connect and disconnect lines name the client's address, and these tests expect every client
// to show up as 127.0.0.1.
const std::string kConnectLine = "Display client connection. (127.0.0.1)";
const std::string kDisconnectLine = "Display client disconnect. (127.0.0.1)";
const std::string kForcedLine = "Display client forced trigger.";
// The exact line the simulated card's trace file gets for a forced trigger; counting it before and
// after a step gives the number of forced triggers that step caused.
const std::string kForceTriggerWrite = "W16 2 0x2 0x0";

// Rereads the whole trace file on every call and counts whole-line matches only, so a line that
// merely contains the text is not counted.
std::size_t CountTraceLines(const StationProcess& station, const std::string& line) {
  std::istringstream in(ReadWholeFile(station.trace_path()));
  std::size_t count = 0;
  // The comparison's bool adds 1 on a match and 0 otherwise.
  for (std::string text; std::getline(in, text);) count += text == line;
  return count;
}

// The listener binds on its own thread just after the station logs that it
// listens, so the first connection may need another try.
std::unique_ptr<TestClient> ConnectTo(StationProcess& station, std::size_t connections_before) {
  // Connect is retried by WaitUntil, which covers the short gap between the station logging that
  // it listens and its socket accepting.
  auto client = std::make_unique<TestClient>();
  // These are EXPECTs rather than ASSERTs, so the client is returned even if either wait fails.
  EXPECT_TRUE(WaitUntil([&] { return client->Connect(station.address(), kDisplayPort); })) << station.address();
  // Waiting for the connect line count to reach connections_before + 1 makes sure it is this
  // client the station took, not one logged earlier.
  EXPECT_TRUE(station.process().WaitForCount(Stream::Out, kConnectLine, connections_before + 1))
      << station.process().Transcript();
  return client;
}

// Keeps reading records on a thread of its own, noting when each was complete.
class RecordCollector {
 public:
  // One received record and the time the reading thread saw it complete; the time lets a test tell
  // which records came before a given moment.
  struct Arrival {
    StrikeRecord record;
    Clock::time_point at;
  };

  // Takes ownership of the client and starts reading at once, so no record that arrives after
  // construction is missed.
  explicit RecordCollector(std::unique_ptr<TestClient> client) : client_(std::move(client)) {
    thread_ = std::thread([this] {
      for (;;) {
        Arrival arrival;
        // The thread ends on the first failed receive: either no record for 20 s or the connection
        // ended.
        if (!client_->ReceiveRecord(arrival.record, 20s)) return;
        arrival.at = Clock::now();
        // The lock covers only the append; the time stamp is taken before it so waiting for the
        // lock does not shift it.
        std::lock_guard lock(mutex_);
        arrivals_.push_back(arrival);
      }
    });
  }
  // Shutdown comes before join so that the reading thread's blocked receive ends, instead of the
  // destructor waiting out the 20 s receive timeout.
  ~RecordCollector() {
    client_->Shutdown();
    thread_.join();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
  }
  // Polls size() for up to 30 s; true once at least count records have arrived.
  bool WaitForRecords(std::size_t count) const {
    return WaitUntil([&] { return size() >= count; }, 30s);
  }
  // Returns a copy taken under the lock, so callers can index it while the thread keeps appending.
  std::vector<Arrival> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  std::unique_ptr<TestClient> client_;
  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

TEST(DisplayClients, EachReceivesEverySpontaneousCaptureFromItsConnectionOn) {
  // With StrikeIntervalMs=40 the card keeps capturing on its own while the later clients join.
  StationProcess station("StrikeIntervalMs=40\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  RecordCollector early(ConnectTo(station, 0));
  ASSERT_TRUE(early.WaitForRecords(5)) << station.process().Transcript();

  // Nine more join while captures keep coming.
  const Clock::time_point joining = Clock::now();
  std::vector<std::unique_ptr<RecordCollector>> late;
  // Each ConnectTo waits for the (2 + i)th connect line, so the nine join one after another, not
  // all at once.
  for (std::size_t i = 0; i < 9; ++i) late.push_back(std::make_unique<RecordCollector>(ConnectTo(station, 1 + i)));
  for (const auto& collector : late) ASSERT_TRUE(collector->WaitForRecords(20));
  // Waits until the early client has also received the serial that was the last late client's
  // twentieth record, so by_serial below holds every serial the late clients are compared against;
  // indexing [19] is valid because every late collector already has 20 records.
  ASSERT_TRUE(WaitUntil([&] {
    const auto last = late.back()->arrivals()[19].record;
    for (const auto& arrival : early.arrivals()) {
      if (sim::CaptureSerial(arrival.record) == sim::CaptureSerial(last)) return true;
    }
    return false;
  }));

  // The first client's stream: consecutive serials, all captures the card
  // took on its own.
  std::map<std::uint32_t, StrikeRecord> by_serial;
  // A snapshot taken after that wait; records arriving later are not checked.
  const auto early_arrivals = early.arrivals();
  for (std::size_t i = 0; i < early_arrivals.size(); ++i) {
    const StrikeRecord& record = early_arrivals[i].record;
    EXPECT_EQ(sim::CaptureTriggerKind(record), sim::TriggerKind::Spontaneous);
    if (i > 0) {
      // Consecutive serials mean the early client missed no capture and got none twice.
      EXPECT_EQ(sim::CaptureSerial(record), sim::CaptureSerial(early_arrivals[i - 1].record) + 1);
    }
    // Keyed by serial so each late client's record can be compared byte for byte with the early
    // client's copy.
    by_serial[sim::CaptureSerial(record)] = record;
  }
  for (std::size_t c = 0; c < late.size(); ++c) {
    const auto arrivals = late[c]->arrivals();
    const std::uint32_t first = sim::CaptureSerial(arrivals[0].record);
    // Nothing captured before it connected: whatever the first client had
    // already received by then is older than this client's first record.
    for (const auto& arrival : early_arrivals) {
      // Only records the early client had before joining was taken count here. For example, if it
      // held serials 10 to 14 by then, each late client's first serial must be at least 15.
      if (arrival.at < joining) {
        EXPECT_LT(sim::CaptureSerial(arrival.record), first) << "client " << c;
      }
    }
    // From then on every capture, byte for byte the same as the others got.
    for (std::size_t i = 0; i < 20; ++i) {
      const StrikeRecord& record = arrivals[i].record;
      // For example, with first = 37 the record at i = 3 must carry serial 40.
      EXPECT_EQ(sim::CaptureSerial(record), first + i) << "client " << c << " record " << i;
      const auto same = by_serial.find(sim::CaptureSerial(record));
      // ASSERT rather than EXPECT, so the end iterator is never dereferenced on the next line.
      ASSERT_NE(same, by_serial.end()) << "client " << c << " record " << i;
      EXPECT_EQ(record, same->second) << "client " << c << " record " << i;
    }
  }
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
  // All ten collectors are still connected when the station stops, so stopping logs one disconnect
  // for each of them.
  EXPECT_EQ(station.process().CountLines(Stream::Out, kDisconnectLine), 10u);
}

TEST(DisplayClients, ForcedTriggerIsLoggedAndReachesNoDisplayClient) {
  // With StrikeIntervalMs=0 no capture is expected unless forced, so anything a client received
  // would have to come from a forced trigger.
  StationProcess station("StrikeIntervalMs=0\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Detector Number:")) << station.process().Transcript();
  // One requester per text: a client's forced triggers are taken at most one
  // a second.
  auto first = ConnectTo(station, 0);
  // The bystander never sends anything; it checks that a forced capture is not sent to the other
  // clients either.
  auto bystander = ConnectTo(station, 1);
  auto second = ConnectTo(station, 2);
  TestClient* requesters[] = {first.get(), second.get()};
  // The upper- and lower-case texts check that the command is recognised in either case.
  const char* texts[] = {"FT\n", "ft\n"};
  for (std::size_t n = 0; n < 2; ++n) {
    TestClient* requester = requesters[n];
    // Both baselines are taken before the send, so the checks below see only this request's
    // effects.
    const std::size_t forces_before = CountTraceLines(station, kForceTriggerWrite);
    const std::size_t rearms_before = station.SquelchWrites().size();
    ASSERT_TRUE(requester->Send(texts[n]));
    // The forced line count is cumulative: one after the first request, two after the second.
    EXPECT_TRUE(station.process().WaitForCount(Stream::Out, kForcedLine, n + 1)) << texts[n];
    // The forced capture was read and the card re-armed after it.
    EXPECT_TRUE(WaitUntil([&] { return station.SquelchWrites().size() > rearms_before; })) << texts[n];
    EXPECT_EQ(CountTraceLines(station, kForceTriggerWrite), forces_before + 1) << texts[n];
    // The requester is given 300 ms for anything to arrive; the bystander is checked without
    // waiting, as that time has already passed for it too.
    EXPECT_FALSE(requester->AnythingArrives(300ms)) << texts[n];
    EXPECT_FALSE(bystander->AnythingArrives(0ms)) << texts[n];
  }
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(DisplayClients, SquelchCommandsReachTheCard) {
  StationProcess station("StrikeIntervalMs=0\n");
  // The registry squelch level is 3.
  station.home().WriteFile("config/orvan/registry.reg",
                           "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\SkyranaPCI\\StrikeProcessing]\n"
                           "\"ReceiverSquelch\"=hex:03,00,00,00\n\"DisableReceiver\"=hex:00,00,00,00\n");
  // Forced triggers follow each other faster than the per-client limit allows.
  station.home().WriteFile("config/orvan/orvan.ini",
                           ReadWholeFile(station.ini_path()) + "DisplayForcedTriggerIntervalMs=0\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Detector Number:")) << station.process().Transcript();
  // The latest of the squelch writes made at start-up must carry the registry level 3, traced as
  // "0x3".
  ASSERT_TRUE(WaitUntil([&] { return station.SquelchWrites().size() >= 2; }));
  EXPECT_EQ(station.SquelchWrites().back(), "0x3");
  auto client = ConnectTo(station, 0);

  // last_writes is the expected tail of the traced squelch writes after a step, forced the number
  // of new forced-trigger trace lines, and new_writes how many new squelch writes to wait for.
  const struct {
    const char* label;
    std::string text;
    std::vector<std::string> last_writes;
    std::size_t forced;
    std::size_t new_writes;
  } steps[] = {
      {"SQ 5 writes 5", "SQ 5\n", {"0x5"}, 0, 1},
      {"the next capture's re-arm writes the registry level back", "FT\n", {"0x5", "0x3"}, 1, 1},
      {"SQ without a level writes 0", "SQ\n", {"0x3", "0x0"}, 0, 1},
      {"SQ 20 applies the registry level", "SQ 20\n", {"0x0", "0x3"}, 0, 1},
      {"SQ 5 and FT in one write are both carried out", "SQ 5\nFT\n", {"0x3", "0x5", "0x3"}, 1, 2},
      {"the next command follows with nothing in between", "SQ 7\n", {"0x3", "0x7"}, 0, 1},
  };
  for (const auto& step : steps) {
    const std::size_t writes_before = station.SquelchWrites().size();
    const std::size_t forces_before = CountTraceLines(station, kForceTriggerWrite);
    ASSERT_TRUE(client->Send(step.text)) << step.label;
    // For example, the "SQ 5\nFT\n" step waits for two new writes, then expects the last three to
    // be the previous 0x3, then 0x5, then 0x3 from the re-arm after the forced capture, with one
    // forced trigger.
    ASSERT_TRUE(WaitUntil([&] { return station.SquelchWrites().size() >= writes_before + step.new_writes; }))
        << step.label;
    const auto writes = station.SquelchWrites();
    // Keeps writes.end() - step.last_writes.size() inside the vector.
    ASSERT_GE(writes.size(), step.last_writes.size());
    EXPECT_EQ(std::vector<std::string>(writes.end() - step.last_writes.size(), writes.end()), step.last_writes)
        << step.label;
    EXPECT_EQ(CountTraceLines(station, kForceTriggerWrite), forces_before + step.forced) << step.label;
  }
  // The two FT steps give two forced lines; the per-client interval was set to 0 in orvan.ini so
  // neither is dropped.
  EXPECT_EQ(station.process().CountLines(Stream::Out, kForcedLine), 2u);
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(DisplayClients, ClientsThatLeaveAreRemovedAndLogged) {
  StationProcess station("StrikeIntervalMs=0\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  auto leaving = ConnectTo(station, 0);
  // Taken before Close, so the printed delay covers the station noticing that the connection
  // ended.
  const Clock::time_point closed = Clock::now();
  leaving->Close();
  ASSERT_TRUE(station.process().WaitForCount(Stream::Out, kDisconnectLine, 1)) << station.process().Transcript();
  // Printed for information only; the delay is not asserted.
  std::printf("disconnect logged %lld ms after the client closed\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count()));

  auto resetting = ConnectTo(station, 1);
  // A reset connection must be noticed and logged like an orderly close, as the second disconnect.
  resetting->Reset();
  EXPECT_TRUE(station.process().WaitForCount(Stream::Out, kDisconnectLine, 2)) << station.process().Transcript();

  // The station still serves the next one.
  auto next = ConnectTo(station, 2);
  ASSERT_TRUE(next->Send("FT\n"));
  // This is the first forced line of this run, so a count of 1 shows the station still serves
  // clients after two have left.
  EXPECT_TRUE(station.process().WaitForCount(Stream::Out, kForcedLine, 1));
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
  // Two clients that left plus the one still connected when the station stopped.
  EXPECT_EQ(station.process().CountLines(Stream::Out, kDisconnectLine), 3u);
  // The remaining client sees its connection end once the station has stopped.
  EXPECT_TRUE(next->WaitForEnd());
}

TEST(DisplayClients, StationsOnTwoLoopbackAddressesListenOnTheirOwnOnly) {
  StationProcess first("StrikeIntervalMs=0\n");
  StationProcess second("StrikeIntervalMs=0\n");
  ASSERT_NE(first.address(), second.address());
  ASSERT_TRUE(first.Start()) << first.process().Transcript();
  ASSERT_TRUE(second.Start()) << second.process().Transcript();
  auto to_first = ConnectTo(first, 0);
  auto to_second = ConnectTo(second, 0);
  ASSERT_TRUE(to_first->Send("FT\n"));
  EXPECT_TRUE(first.process().WaitForCount(Stream::Out, kForcedLine, 1));
  // Each station logged exactly its own single connection.
  EXPECT_EQ(first.process().CountLines(Stream::Out, kConnectLine), 1u);
  EXPECT_EQ(second.process().CountLines(Stream::Out, kConnectLine), 1u);
  // The FT sent to the first station has no effect on the second.
  EXPECT_EQ(second.process().CountLines(Stream::Out, kForcedLine), 0u);

  // Nothing listens on the display port of another loopback address.
  TestClient elsewhere;
  // A further loopback address where no station runs refuses the connection, so neither station
  // listens beyond its own address.
  EXPECT_FALSE(elsewhere.Connect(UniqueLoopbackAddress(), kDisplayPort));

  EXPECT_EQ(first.Stop(), 0) << first.process().Transcript();
  EXPECT_EQ(second.Stop(), 0) << second.process().Transcript();
}

// The lowest descriptor number the process does not hold, from /proc: the
// next one it would get.
int LowestFreeDescriptor(pid_t pid) {
  std::set<int> held;
  // Each /proc/PID/fd entry is named by a descriptor number the process holds.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    held.insert(std::stoi(entry.path().filename().string()));
  }
  int free = 0;
  while (held.count(free) != 0) ++free;
  return free;
}

TEST(DisplayClients, AClientThatFindsNoDescriptorIsRefusedAndTheOthersServed) {
  StationProcess station("StrikeIntervalMs=100\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  auto served = std::make_unique<RecordCollector>(ConnectTo(station, 0));
  ASSERT_TRUE(served->WaitForRecords(2));
  // Leave the running station three descriptors more than it holds now
  // (descriptors it already holds above the limit stay valid).
  const auto limit = static_cast<rlim_t>(LowestFreeDescriptor(station.process().pid()) + 3);
  const rlimit tight{limit, limit};
  // Sets both the soft and the hard limit of the already running station.
  ASSERT_EQ(::prlimit(station.process().pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<std::unique_ptr<TestClient>> crowd;
  // Connects up to 40 clients and stops as soon as a refusal is logged. After each connect it
  // waits up to 2 s for the station to log a connection or a refusal for it; the + 1 counts the
  // served client's connection.
  for (int i = 0; i < 40 && station.process().CountLines(Stream::Out, "Display client refused: no file descriptor left") == 0; ++i) {
    crowd.push_back(std::make_unique<TestClient>(station.address(), kDisplayPort));
    WaitUntil([&] {
      return station.process().CountLines(Stream::Out, "Display client connection.") +
                 station.process().CountLines(Stream::Out, "Display client refused:") >=
             crowd.size() + 1;
    }, 2s);
  }
  ASSERT_TRUE(station.process().WaitForLine(Stream::Out, "Display client refused: no file descriptor left"))
      << station.process().Transcript();
  // The loop ends right after the refusal appears, so the last client added is the refused one.
  EXPECT_TRUE(crowd.back()->WaitForEnd()) << "the refused client was not closed";
  // The station goes on: the first client keeps receiving, and once places
  // are free a new client is served again.
  const std::size_t before = served->size();
  // The client connected before the limit was set still gets three more records.
  EXPECT_TRUE(served->WaitForRecords(before + 3));
  // Closing the crowd frees descriptors in the station.
  crowd.clear();
  std::unique_ptr<TestClient> later;
  // Each try replaces the previous client with a fresh one; success is the first that receives a
  // record within 2 s, tried for up to 20 s.
  EXPECT_TRUE(WaitUntil([&] {
    later = std::make_unique<TestClient>(station.address(), kDisplayPort);
    StrikeRecord record;
    return later->ReceiveRecord(record, 2s);
  }, 20s)) << station.process().Transcript();
  // Reset before Stop so the collector's thread is joined while the station still runs.
  served.reset();
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(DisplayClients, AListenerThatCannotBindSaysWhy) {
  StationProcess station("StrikeIntervalMs=0\n");
  // Someone else holds the display port on the station's address.
  net::Listener holder;
  // The holder takes the station's address and port before the station starts.
  ASSERT_TRUE(holder.Open(*net::ResolveEndpoint(station.address(), kDisplayPort)));
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  // The message ends in the system's text for the bind error. The station still starts and later
  // stops with status 0.
  EXPECT_TRUE(station.process().WaitForLine(Stream::Out, "Unable to listen for display clients on " +
                                                             station.address() + " @ 9736: Address already in use"))
      << station.process().Transcript();
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(DisplayClients, NumericBindAddressesAreReadAsInetAtonReadsThem) {
  StationProcess station("StrikeIntervalMs=0\n");
  // 127.a.b.c written with a hexadecimal first part.
  const std::string address = station.address();
  const std::string hex_form = "0x7f" + address.substr(address.find('.'));
  station.home().WriteFile("config/orvan/orvan.ini",
                           "[ORVAN]\nBindToIPAddress=" + hex_form + "\nServerCount=0\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  // The log shows the address as written, while the connect below uses the dotted form, so both
  // forms reach the same listener.
  EXPECT_TRUE(station.process().WaitForLine(Stream::Out, "Listening for display clients on " + hex_form + " @ 9736"));
  auto client = ConnectTo(station, 0);
  EXPECT_EQ(station.process().CountLines(Stream::Out, "Unable to listen"), 0u);
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

TEST(DisplayClients, TheClientLimitComesFromTheConfigurationFile) {
  StationProcess station("StrikeIntervalMs=100\n");
  station.home().WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=" + station.address() +
                                                         "\nServerCount=0\nMaxDisplayClients=2\n");
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  auto first = std::make_unique<RecordCollector>(ConnectTo(station, 0));
  auto second = std::make_unique<RecordCollector>(ConnectTo(station, 1));
  // The third client connects in its constructor and must be refused with the configured limit
  // named in the message.
  TestClient third(station.address(), kDisplayPort);
  EXPECT_TRUE(station.process().WaitForLine(
      Stream::Out, "Display client refused: the limit of 2 display clients is reached. (127.0.0.1)"))
      << station.process().Transcript();
  // The refused client's connection is closed by the station.
  EXPECT_TRUE(third.WaitForEnd());
  EXPECT_TRUE(first->WaitForRecords(3));
  EXPECT_TRUE(second->WaitForRecords(3));
  // Both collectors are released before Stop, so their reading threads are joined while the
  // station still runs.
  first.reset();
  second.reset();
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
}

}  // namespace
}  // namespace orvan::testing
