#include "station/display/display_client_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net.h"
#include "tests/station_display/display_test_support.h"

namespace orvan {
namespace {

using namespace display_test;

const std::string kConnectLine = "Display client connection. (127.0.0.1)";
const std::string kDisconnectLine = "Display client disconnect. (127.0.0.1)";

// A service listening on 127.0.0.1, on a port of the system's choosing, with
// fake front-end pieces that record what the commands did.
class DisplayServiceTest : public ::testing::Test {
 protected:
  void Start(DisplayServiceOptions options = {}, const std::string& bind_address = "127.0.0.1") {
    DisplayCommands commands{[this](int level) { squelch_levels.push_back(level); },
                             [this] { ++forced_triggers; }, nullptr};
    service = std::make_unique<DisplayClientService>(log, dispatcher, commands, 0, options);
    service->StartListener(bind_address);
    const auto bound = service->WaitUntilListening(10s);
    ASSERT_TRUE(bound.has_value());
    port = *bound;
  }

  // Connects a client and waits until the service counts it, so every record
  // queued from then on is the client's.
  std::unique_ptr<TestClient> Connect(TestClient::Options options = {}) {
    const std::size_t before = service->ClientCount();
    auto client = std::make_unique<TestClient>("127.0.0.1", port, options);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() > before; }));
    return client;
  }

  void TearDown() override { service.reset(); }

  CollectingLog log;
  ManualDispatcher dispatcher;
  std::vector<int> squelch_levels;  // UI thread only
  int forced_triggers = 0;          // UI thread only
  std::unique_ptr<DisplayClientService> service;
  std::uint16_t port = 0;
};

TEST_F(DisplayServiceTest, ClientReceivesEveryRecordQueuedAfterItConnectedByteForByte) {
  Start();
  service->QueueRecord(NumberedRecord(0));  // nobody is connected yet
  auto client = Connect();
  EXPECT_TRUE(log.WaitForCount(kConnectLine, 1));
  for (std::uint32_t n = 1; n <= 40; ++n) service->QueueRecord(NumberedRecord(n));
  for (std::uint32_t n = 1; n <= 40; ++n) {
    StrikeRecord received;
    ASSERT_TRUE(client->ReceiveRecord(received)) << "record " << n;
    EXPECT_EQ(received, NumberedRecord(n)) << "record " << n;
  }
  EXPECT_FALSE(client->AnythingArrives(100ms));
}

TEST_F(DisplayServiceTest, TenClientsAllReceiveTheSameStream) {
  Start();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(Connect());
  EXPECT_EQ(service->ClientCount(), 10u);
  for (std::uint32_t n = 1; n <= 25; ++n) service->QueueRecord(NumberedRecord(n));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    for (std::uint32_t n = 1; n <= 25; ++n) {
      StrikeRecord received;
      ASSERT_TRUE(clients[i]->ReceiveRecord(received)) << "client " << i << " record " << n;
      EXPECT_EQ(received, NumberedRecord(n)) << "client " << i << " record " << n;
    }
  }
  EXPECT_EQ(log.Count(kConnectLine), 10u);
}

TEST_F(DisplayServiceTest, CommandsAreCarriedOutOnTheUiThreadInOrder) {
  Start();
  auto client = Connect();
  const struct {
    const char* label;
    std::string text;
    std::size_t posts;
    std::vector<int> squelch;
    int forced;
  } cases[] = {
      {"FT", "FT\n", 1, {}, 1},
      {"ft in lower case", "ft\n", 1, {}, 1},
      {"SQ 5", "SQ 5\n", 1, {5}, 0},
      {"SQ without level", "SQ\n", 1, {0}, 0},
      {"SQ 20 is passed on as 20", "SQ 20\n", 1, {20}, 0},
      {"FT and SQ 5 in one write are both carried out", "FT\nSQ 5\n", 2, {5}, 1},
      {"SQ 5 and FT in one write are both carried out", "SQ 5\nFT\n", 2, {5}, 1},
      {"CR LF ends a line too", "SQ 6\r\nFT\r\n", 2, {6}, 1},
      {"negative level", "sq -56\n", 1, {-56}, 0},
      {"unknown command", "XX 1\n", 1, {}, 0},
      {"empty lines are no commands", "\n\nSQ 4\n", 1, {4}, 0},
      {"binary bytes without a line feed, after the pause", std::string("\x01\xff\x80 \x7f", 5), 1, {}, 0},
  };
  std::size_t posted = 0;
  for (const auto& c : cases) {
    squelch_levels.clear();
    forced_triggers = 0;
    const std::size_t lines_before = log.Count("Display client forced trigger.");
    ASSERT_TRUE(client->Send(c.text)) << c.label;
    posted += c.posts;
    ASSERT_TRUE(dispatcher.WaitForPosted(posted)) << c.label;
    // Nothing happens until the UI thread runs the posted work.
    EXPECT_TRUE(squelch_levels.empty()) << c.label;
    EXPECT_EQ(forced_triggers, 0) << c.label;
    dispatcher.RunPending();
    EXPECT_EQ(squelch_levels, c.squelch) << c.label;
    EXPECT_EQ(forced_triggers, c.forced) << c.label;
    EXPECT_EQ(log.Count("Display client forced trigger."), lines_before + c.forced) << c.label;
  }
}

TEST_F(DisplayServiceTest, CommandsFromOneClientKeepTheirOrder) {
  Start();
  auto client = Connect();
  for (int level = 1; level <= 20; ++level) {
    ASSERT_TRUE(client->Send("SQ " + std::to_string(level + 100) + "\n"));
    ASSERT_TRUE(dispatcher.WaitForPosted(static_cast<std::size_t>(level)));
  }
  dispatcher.RunPending();
  ASSERT_EQ(squelch_levels.size(), 20u);
  for (int level = 1; level <= 20; ++level) EXPECT_EQ(squelch_levels[level - 1], level + 100);
}

TEST_F(DisplayServiceTest, ACommandSplitAcrossWritesIsReadWhole) {
  // A pause long enough that the two halves always meet, however slow the
  // machine; the end of a line, not the pause, completes the command.
  Start({.partial_line_wait = std::chrono::milliseconds(60000)});
  auto client = Connect();
  ASSERT_TRUE(client->Send("S"));
  ASSERT_TRUE(client->Send("Q"));
  ASSERT_TRUE(client->Send(" 6"));
  ASSERT_TRUE(client->Send("\nFT\n"));
  ASSERT_TRUE(dispatcher.WaitForPosted(2));
  dispatcher.RunPending();
  EXPECT_EQ(squelch_levels, std::vector<int>{6});
  EXPECT_EQ(forced_triggers, 1);
  EXPECT_EQ(dispatcher.posted(), 2u);
}

TEST_F(DisplayServiceTest, JunkNeverHoldsUpTheCommandBehindIt) {
  Start();
  auto client = Connect();
  // A megabyte without a line feed, then a real command: the junk is one
  // unknown command of at most 128 bytes, read as fast as it comes.
  std::string junk(1 << 20, 'x');
  junk += "\nSQ 9\n";
  std::thread writer([&] { EXPECT_TRUE(client->Send(junk)); });
  ASSERT_TRUE(dispatcher.WaitForPosted(2, 30s));
  writer.join();
  dispatcher.RunPending();
  EXPECT_EQ(squelch_levels, std::vector<int>{9});
  EXPECT_EQ(forced_triggers, 0);
  EXPECT_EQ(dispatcher.posted(), 2u);
  EXPECT_EQ(service->ClientCount(), 1u);
}

TEST_F(DisplayServiceTest, TextWithoutALineFeedIsACommandAfterAPause) {
  Start({.partial_line_wait = std::chrono::milliseconds(1)});
  auto client = Connect();
  ASSERT_TRUE(client->Send("FT"));
  ASSERT_TRUE(dispatcher.WaitForPosted(1));
  dispatcher.RunPending();
  EXPECT_EQ(forced_triggers, 1);
}

TEST_F(DisplayServiceTest, TextBeforeTheClientClosesIsStillACommand) {
  Start({.partial_line_wait = std::chrono::milliseconds(60000)});
  auto client = Connect();
  ASSERT_TRUE(client->Send("SQ 3"));
  client->Close();
  ASSERT_TRUE(dispatcher.WaitForPosted(1));
  dispatcher.RunPending();
  EXPECT_EQ(squelch_levels, std::vector<int>{3});
  EXPECT_TRUE(log.WaitForCount(kDisconnectLine, 1));
}

TEST_F(DisplayServiceTest, ClientThatDisconnectsIsRemovedAndLogged) {
  Start();
  auto client = Connect();
  client->Close();
  EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() == 0; }));
  EXPECT_TRUE(log.WaitForCount(kDisconnectLine, 1));
  service->QueueRecord(NumberedRecord(1));  // goes nowhere, harms nothing
}

TEST_F(DisplayServiceTest, ClientThatResetsIsRemoved) {
  Start();
  auto client = Connect();
  client->Reset();
  EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() == 0; }));
  EXPECT_TRUE(log.WaitForCount(kDisconnectLine, 1));
}

TEST_F(DisplayServiceTest, ClientThatNeverReadsIsDroppedWhileAHealthyOneKeepsEveryRecord) {
  Start();
  // A tiny receive window makes the stalled client's backlog build in the
  // station's queue rather than in the kernel's buffers.
  auto stalled = Connect({.receive_buffer = 4096});
  auto healthy = Connect();
  std::atomic<std::uint32_t> received{0};
  std::atomic<bool> in_order{true};
  std::thread reader([&] {
    StrikeRecord record;
    for (std::uint32_t n = 1;; ++n) {
      if (!healthy->ReceiveRecord(record, 20s)) return;
      if (record != NumberedRecord(n)) in_order = false;
      received = n;
    }
  });
  // Queue at the pace the healthy client reads until the stalled one is let
  // go: its socket buffers fill, then its queue overflows.
  std::uint32_t queued = 0;
  while (log.Count(kDisconnectLine) == 0 && queued < 40000) {
    for (int i = 0; i < 16; ++i) service->QueueRecord(NumberedRecord(++queued));
    ASSERT_TRUE(WaitUntil([&] { return received.load() == queued; })) << "healthy client stuck at " << received;
  }
  EXPECT_EQ(log.Count(kDisconnectLine), 1u);
  EXPECT_EQ(log.Count("Display client dropped: it fell 128 records behind. (127.0.0.1)"), 1u);
  EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() == 1; }));
  for (int i = 0; i < 16; ++i) service->QueueRecord(NumberedRecord(++queued));
  EXPECT_TRUE(WaitUntil([&] { return received.load() == queued; }));
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(stalled->WaitForEnd());
  healthy->Shutdown();
  reader.join();
}

TEST_F(DisplayServiceTest, ClientWhoseSendsMakeNoProgressIsDropped) {
  // A queue large enough never to overflow here, and a short no-progress
  // bound, so only the bound can end the client.
  Start({.queue_capacity = 100000, .no_progress_bound = 200ms});
  auto stalled = Connect({.receive_buffer = 4096});
  for (std::uint32_t n = 1; n <= 6000; ++n) service->QueueRecord(NumberedRecord(n));
  EXPECT_TRUE(log.WaitForCount(kDisconnectLine, 1, 30s));
  EXPECT_TRUE(log.WaitForCount("Display client dropped: no send progress for 200 ms. (127.0.0.1)", 1));
  EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() == 0; }));
  // The reason follows the disconnect line.
  const auto lines = log.lines();
  const auto disconnect = std::find(lines.begin(), lines.end(), kDisconnectLine);
  ASSERT_NE(disconnect, lines.end());
  ASSERT_NE(disconnect + 1, lines.end());
  EXPECT_EQ(*(disconnect + 1), "Display client dropped: no send progress for 200 ms. (127.0.0.1)");
}

// The consumer name the service gives a test client: its address and port.
std::string ConsumerName(const TestClient& client) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &length);
  return "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
}

const ConsumerDelivery* Find(const std::vector<ConsumerDelivery>& all, const std::string& name) {
  for (const ConsumerDelivery& consumer : all) {
    if (consumer.name == name) return &consumer;
  }
  return nullptr;
}

TEST_F(DisplayServiceTest, DeliverySnapshotCountsWhatEachClientGotAndWhatAStalledOneLost) {
  // Taken as the drop is logged: the last moment the stalled client is
  // listed, with its final counts.
  std::mutex at_drop_mutex;
  std::vector<ConsumerDelivery> at_drop;
  log.hook = [&](const std::string& text) {
    if (text.rfind("Display client dropped: ", 0) != 0) return;
    std::vector<ConsumerDelivery> snapshot = service->DeliverySnapshot();
    std::lock_guard lock(at_drop_mutex);
    at_drop = std::move(snapshot);
  };
  // Every record fits the ring, so only the no-progress bound (a loop timer)
  // ends the stalled client, after every record below was queued.
  constexpr std::uint32_t kRecords = 1500;
  Start({.queue_capacity = 100000, .no_progress_bound = 500ms});
  auto stalled = Connect({.receive_buffer = 4096});
  auto healthy = Connect();
  const std::string stalled_name = ConsumerName(*stalled);
  const std::string healthy_name = ConsumerName(*healthy);
  ASSERT_NE(stalled_name, healthy_name);
  {
    const auto both = service->DeliverySnapshot();
    ASSERT_EQ(both.size(), 2u);
    for (const ConsumerDelivery& client : both) {
      EXPECT_EQ(client.kind, ConsumerDelivery::Kind::DisplayClient);
      EXPECT_EQ(client.sent, 0u);
      EXPECT_EQ(client.dropped, 0u);
    }
  }
  std::atomic<std::uint32_t> received{0};
  std::thread reader([&] {
    StrikeRecord record;
    while (received.load() < kRecords && healthy->ReceiveRecord(record, 20s)) ++received;
  });
  for (std::uint32_t n = 1; n <= kRecords; ++n) service->QueueRecord(NumberedRecord(n));
  reader.join();
  ASSERT_EQ(received.load(), kRecords);
  EXPECT_TRUE(log.WaitForCount("Display client dropped: no send progress for 500 ms. (127.0.0.1)", 1, 30s));

  // The healthy client is still listed, and was sent exactly what it read.
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = service->DeliverySnapshot();
    const ConsumerDelivery* entry = Find(now, healthy_name);
    return now.size() == 2 && entry != nullptr && entry->sent == kRecords;
  }));
  const auto after = service->DeliverySnapshot();
  EXPECT_EQ(Find(after, healthy_name)->dropped, 0u);
  EXPECT_EQ(Find(after, stalled_name), nullptr);

  // The stalled client got whole what was counted as sent (its part of the
  // record in flight aside), and everything else is counted as dropped.
  std::size_t stalled_bytes = 0;
  {
    std::uint8_t sink[65536];
    for (;;) {
      const std::size_t got = stalled->Receive(sink, sizeof sink, 2s);
      stalled_bytes += got;
      if (got < sizeof sink) break;
    }
  }
  std::lock_guard lock(at_drop_mutex);
  const ConsumerDelivery* lost = Find(at_drop, stalled_name);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->sent, stalled_bytes / kStrikeRecordSize);
  EXPECT_GT(lost->dropped, 0u);
  EXPECT_EQ(lost->sent + lost->dropped, kRecords);
  // Gone from the list, its counts live on in the disconnected clients' total.
  const ConsumerDelivery* gone = Find(after, DisplayClientService::kDisconnectedClients);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->kind, ConsumerDelivery::Kind::DisplayClient);
  EXPECT_EQ(gone->sent, lost->sent);
  EXPECT_EQ(gone->dropped, lost->dropped);
}

TEST_F(DisplayServiceTest, StopEndsEveryClientWithinTheBound) {
  Start();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(Connect());
  // One of them stalls with records pending, so its thread waits in a send.
  auto stalled = Connect({.receive_buffer = 4096});
  for (std::uint32_t n = 1; n <= 100; ++n) service->QueueRecord(NumberedRecord(n));
  service->StopListener();
  service->StopAllClients();
  // Every client ended within its wait, so none is left in the list.
  EXPECT_EQ(service->ClientCount(), 0u);
  EXPECT_EQ(log.Count(kDisconnectLine), 6u);
  for (auto& client : clients) EXPECT_TRUE(client->WaitForEnd());
  // No client joins once the listener has stopped.
  TestClient late;
  if (late.Connect("127.0.0.1", port)) {
    EXPECT_TRUE(late.WaitForEnd());
  }
  EXPECT_EQ(service->ClientCount(), 0u);
  EXPECT_EQ(log.Count(kConnectLine), 6u);
}

TEST_F(DisplayServiceTest, DestructionWithClientsConnectedJoinsEverything) {
  Start();
  auto first = Connect();
  auto second = Connect();
  service->QueueRecord(NumberedRecord(1));
  service.reset();
  EXPECT_EQ(log.Count(kDisconnectLine), 2u);
  EXPECT_TRUE(first->WaitForEnd());
  EXPECT_TRUE(second->WaitForEnd());
}

TEST_F(DisplayServiceTest, LoggingThatBlocksHoldsNoLockOfTheService) {
  // The connection line is held up in the front end; meanwhile the UI thread
  // must still be able to queue records and stop the listener.
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool gate_open = false;
  std::atomic<bool> logging_blocked{false};
  log.hook = [&](const std::string& text) {
    if (text != kConnectLine) return;
    std::unique_lock lock(gate_mutex);
    logging_blocked = true;
    gate_changed.wait(lock, [&] { return gate_open; });
  };
  Start();
  TestClient client("127.0.0.1", port);
  ASSERT_TRUE(WaitUntil([&] { return logging_blocked.load(); }));
  service->QueueRecord(NumberedRecord(1));
  EXPECT_EQ(service->ClientCount(), 1u);
  service->StopListener();
  {
    std::lock_guard lock(gate_mutex);
    gate_open = true;
  }
  gate_changed.notify_all();
  StrikeRecord received;
  ASSERT_TRUE(client.ReceiveRecord(received));
  EXPECT_EQ(received, NumberedRecord(1));
}

TEST_F(DisplayServiceTest, DisconnectLineMayQueryTheServiceFromTheClientThread) {
  // A front end that looks at the service while logging would deadlock if
  // the client thread logged under the client list lock.
  std::atomic<int> counted{-1};
  log.hook = [&](const std::string& text) {
    if (text == kDisconnectLine) counted = static_cast<int>(service->ClientCount());
  };
  Start();
  auto client = Connect();
  client->Close();
  EXPECT_TRUE(log.WaitForCount(kDisconnectLine, 1));
  EXPECT_EQ(counted.load(), 0);
}

TEST_F(DisplayServiceTest, BindingToOneLoopbackAddressListensThereOnly) {
  Start({}, "127.0.0.83");
  TestClient there("127.0.0.83", port);
  EXPECT_TRUE(there.connected());
  EXPECT_TRUE(log.WaitForCount(kConnectLine, 1));
  TestClient elsewhere;
  EXPECT_FALSE(elsewhere.Connect("127.0.0.1", port));
}

TEST_F(DisplayServiceTest, BindAddressThatCannotBeUsedServesNoClientsAndSaysWhy) {
  net::Listener holder;
  ASSERT_TRUE(holder.Open(net::Endpoint{htonl(INADDR_LOOPBACK), 0}));
  const std::uint16_t busy_port = holder.LocalEndpoint()->port;
  const struct {
    const char* label;
    std::string address;
    std::uint16_t port;
    std::string line;
  } cases[] = {
      {"not an address", "999.1.2.3", 0,
       "Unable to listen for display clients on 999.1.2.3 @ 0: not an IPv4 address"},
      {"empty", "", 0, "Unable to listen for display clients on  @ 0: no address given"},
      {"address of another machine", "192.0.2.1", 0,
       "Unable to listen for display clients on 192.0.2.1 @ 0: Cannot assign requested address"},
      {"port taken", "127.0.0.1", busy_port,
       "Unable to listen for display clients on 127.0.0.1 @ " + std::to_string(busy_port) +
           ": Address already in use"},
      {"name that cannot be looked up", "no-such-host.invalid", 0,
       "Unable to listen for display clients on no-such-host.invalid @ 0: the name cannot be looked up"},
  };
  for (const auto& c : cases) {
    DisplayClientService failed(log, dispatcher, DisplayCommands{}, c.port);
    failed.StartListener(c.address);
    EXPECT_FALSE(failed.WaitUntilListening(30s).has_value()) << c.label;
    EXPECT_EQ(log.Count(c.line), 1u) << c.label;
  }
}

TEST_F(DisplayServiceTest, ClientsBeyondTheLimitAreRefusedAndTheOthersServed) {
  Start({.max_clients = 2});
  auto first = Connect();
  auto second = Connect();
  TestClient third("127.0.0.1", port);
  EXPECT_TRUE(log.WaitForCount("Display client refused: the limit of 2 display clients is reached. (127.0.0.1)", 1));
  EXPECT_TRUE(third.WaitForEnd());
  EXPECT_EQ(service->ClientCount(), 2u);
  service->QueueRecord(NumberedRecord(1));
  for (auto* client : {first.get(), second.get()}) {
    StrikeRecord received;
    ASSERT_TRUE(client->ReceiveRecord(received));
    EXPECT_EQ(received, NumberedRecord(1));
  }
  // A place that frees up is taken again.
  first->Close();
  EXPECT_TRUE(WaitUntil([&] { return service->ClientCount() == 1; }));
  auto again = Connect();
  EXPECT_EQ(service->ClientCount(), 2u);
}

TEST_F(DisplayServiceTest, NamedBindAddressIsLookedUp) {
  Start({}, "localhost");
  auto client = Connect();
  EXPECT_TRUE(log.WaitForCount(kConnectLine, 1));
}

}  // namespace
}  // namespace orvan
