/*
 * Drives CentralProcessorUplink against fake central processors on loopback. It covers starting
 * and stopping the configured slots and the inbox timer, and the SA, SD and FT commands with their
 * log lines and masked passwords. It also covers the slot limit, record delivery to connected
 * slots only, command lines read from a socket, and dropping a processor that stops reading.
 * Commands are either fed straight through Command or sent by a fake server and picked up by
 * TakeInboxMessages.
 */
#include "station/uplink/central_processor_uplink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/profile/profile.h"
#include "tests/station_uplink/uplink_fixture.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeCentralProcessor;
using testing::UplinkTest;

TEST_F(UplinkTest, StartConnectionsStartsEachServerAndTheInboxTimer) {
  FakeCentralProcessor first, second;
  WriteIni({{first.entry(), "one"}, {second.entry(), "two"}});
  MakeUplink();
  uplink_->StartConnections();
  // StartConnections arms the inbox timer with an interval of 500, and StopConnections clears it.
  EXPECT_EQ(timers_.Interval(timer_id::kInbox), 500u);
  ASSERT_EQ(connections_.rows().size(), 1u) << "both servers share the host's row";
  EXPECT_EQ(connections_.rows()[0].server, "127.0.0.1");
  EXPECT_EQ(connections_.rows()[0].status, "Not Connected");

  ASSERT_TRUE(first.Accept());
  ASSERT_TRUE(second.Accept());
  EXPECT_EQ(first.ReadLogin().value().Password(), "one");
  const auto login = second.ReadLogin().value();
  EXPECT_EQ(login.Password(), "two");
  EXPECT_EQ(login.DetectorNumber(), 258);
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected() && uplink_->Slot(1).IsConnected(); }));
  // The status text in the view changes only when RefreshStatuses runs, not at the moment a slot
  // connects.
  uplink_->RefreshStatuses();
  EXPECT_EQ(connections_.Find("127.0.0.1")->status, "Connected");

  uplink_->QueueRecord(testing::NumberedRecord(5));
  EXPECT_EQ(testing::SerialOf(first.ReadRecord().value()), 5u);
  EXPECT_EQ(testing::SerialOf(second.ReadRecord().value()), 5u);

  uplink_->StopConnections();
  EXPECT_FALSE(timers_.IsSet(timer_id::kInbox));
  EXPECT_FALSE(uplink_->Slot(0).IsRunning());
  EXPECT_FALSE(uplink_->Slot(1).IsRunning());
  uplink_->RefreshStatuses();
  EXPECT_EQ(connections_.Find("127.0.0.1")->status, "Not Connected");
}

TEST_F(UplinkTest, AddStartsALoggedInConnectionAndWritesTheFile) {
  WriteIni({});
  MakeUplink();
  uplink_->StartConnections();
  FakeCentralProcessor server;
  // The trailing newline must not become part of the password: the file and the login block hold
  // "s3cret".
  Command(0, "SA " + server.entry() + " s3cret\n");
  EXPECT_TRUE(log_.Contains("Central processor added. (" + server.entry() + ")"));
  EXPECT_EQ(IniPairs(), (Pairs{{server.entry(), "s3cret"}}));
  ASSERT_NE(connections_.Find("127.0.0.1"), nullptr);
  EXPECT_EQ(connections_.Find("127.0.0.1")->port, std::to_string(server.port()));
  ASSERT_TRUE(server.Accept());
  const auto login = server.ReadLogin().value();
  EXPECT_EQ(login.Password(), "s3cret");
  EXPECT_EQ(login.DetectorNumber(), 258);
  ExpectNeverLogged("s3cret");
}

// When a password was given, the log line shows the entry and "********"; when the password is
// empty, it shows nothing for it. With only one word after SA, the first argument is empty and
// that word is masked as the password. A control byte in the entry shows as "?". Thirty-two
// characters exceed the 31 the login block keeps.
TEST_F(UplinkTest, BadAddCommandsAreRefusedWithMaskedLines) {
  WriteIni({});
  MakeUplink();
  struct Case {
    const char* label;
    std::string text;
    std::string line;
  } cases[] = {
      {"no password: the first argument is empty", "SA 127.0.0.1:9734",
       "Received bad Server Add command.  Ignoring... (,********)"},
      {"empty password after the entry", "SA 127.0.0.1:9734 \n",
       "Received bad Server Add command.  Ignoring... (127.0.0.1:9734,)"},
      {"password longer than the login block holds", "SA 127.0.0.1:9734 " + std::string(32, 'x'),
       "Received bad Server Add command.  Ignoring... (127.0.0.1:9734,********)"},
      {"control bytes in the entry", "SA 127.0.0.1:9\nServerCount=0 pw",
       "Received bad Server Add command.  Ignoring... (127.0.0.1:9?ServerCount=0,********)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Command(0, c.text);
    EXPECT_TRUE(log_.Contains(c.line)) << log_.lines().back();
  }
  EXPECT_EQ(IniPairs(), Pairs{});
  EXPECT_TRUE(connections_.rows().empty());
  ExpectNeverLogged(std::string(32, 'x'));
}

TEST_F(UplinkTest, NinthServerIsRefused) {
  Pairs eight;
  // Eight pairs on closed ports keep eight slots configured while they retry, so the ninth server
  // is refused.
  for (int n = 0; n < 8; ++n) eight.emplace_back("127.0.0.1:" + std::to_string(testing::ClosedPort()), "pw");
  WriteIni(eight);
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "SA 127.0.0.1:9999 pw9");
  EXPECT_TRUE(log_.Contains("Unable to add central processor - maximum number of connections exceeded. "
                            "(127.0.0.1:9999)"));
  EXPECT_EQ(IniPairs(), eight);
  // The refusal must not leave the ninth server's password in any slot.
  for (int n = 0; n < 8; ++n) EXPECT_NE(uplink_->Slot(n).Password(), "pw9");
}

TEST_F(UplinkTest, RemoveWithWrongPasswordChangesNothing) {
  FakeCentralProcessor server;
  WriteIni({{server.entry(), "right"}});
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "SD " + server.entry() + " wrong");
  EXPECT_TRUE(log_.Contains("Unable to remove central processor - not found or bad password. (" + server.entry() +
                            ",********)"));
  EXPECT_EQ(IniPairs(), (Pairs{{server.entry(), "right"}}));
  EXPECT_TRUE(uplink_->Slot(0).IsRunning());
  EXPECT_NE(connections_.Find("127.0.0.1"), nullptr);
  ExpectNeverLogged("wrong");
  ExpectNeverLogged("right");
}

TEST_F(UplinkTest, RemoveStopsFreesRenumbersAndAddReusesTheSlot) {
  FakeCentralProcessor a, b, c;
  WriteIni({{a.entry(), "pa"}, {b.entry(), "pb"}, {c.entry(), "pc"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(b.Accept());
  ASSERT_TRUE(b.ReadLogin());

  // The command arrives on slot 2, but the slot removed is the one whose entry matches. The
  // command word and the password are matched without case.
  Command(2, "sd " + b.entry() + " PB");  // lower case, password without regard to case
  EXPECT_TRUE(log_.Contains("Central processor removed. (" + b.entry() + ")"));
  EXPECT_TRUE(uplink_->Slot(1).IsFree());
  EXPECT_FALSE(uplink_->Slot(1).IsRunning());
  EXPECT_EQ(uplink_->Slot(1).Password(), "");
  EXPECT_EQ(IniPairs(), (Pairs{{a.entry(), "pa"}, {c.entry(), "pc"}}));
  EXPECT_EQ(Ini("BindToIPAddress"), "127.0.0.9");
  EXPECT_NE(connections_.Find("127.0.0.1"), nullptr) << "the row stays while a and c use the host";
  // The slot's connection is gone.
  EXPECT_TRUE(Eventually([&] { return !b.stream().IsAlive(); }));

  FakeCentralProcessor d;
  // The freed slot 1 is reused for d, while d's pair is appended to the file at index 2.
  Command(0, "Sa " + d.entry() + " pd");
  EXPECT_EQ(uplink_->Slot(1).Host(), "127.0.0.1");
  EXPECT_EQ(uplink_->Slot(1).Password(), "pd");
  EXPECT_EQ(IniPairs(), (Pairs{{a.entry(), "pa"}, {c.entry(), "pc"}, {d.entry(), "pd"}}));
  ASSERT_TRUE(d.Accept());
  EXPECT_EQ(d.ReadLogin().value().Password(), "pd");
}

TEST_F(UplinkTest, RemoveWithAnotherPortChangesNothing) {
  FakeCentralProcessor server;
  WriteIni({{server.entry(), "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "SD 127.0.0.1:1 pw");
  EXPECT_TRUE(log_.Contains("Unable to remove central processor - not found or bad password. (127.0.0.1:1,********)"));
  EXPECT_FALSE(log_.Contains("Central processor removed. (127.0.0.1:1)"));
  EXPECT_FALSE(uplink_->Slot(0).IsFree());
  EXPECT_TRUE(uplink_->Slot(0).IsRunning());
  EXPECT_EQ(IniPairs(), (Pairs{{server.entry(), "pw"}}));
}

TEST_F(UplinkTest, RemoveNeverMatchesAFreeSlot) {
  WriteIni({});
  MakeUplink();
  // A freed slot reads an empty password, so an SD with an empty host and password checks that
  // free slots are never matched.
  Command(0, "SD :5 ");
  EXPECT_TRUE(log_.Contains("Unable to remove central processor - not found or bad password. (:5,)"));
}

TEST_F(UplinkTest, ForcedTriggerAndUnknownCommands) {
  FakeCentralProcessor server;
  WriteIni({{server.entry(), "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "FT a b");
  EXPECT_TRUE(log_.Contains("Central processor forced trigger. (127.0.0.1)"));
  EXPECT_EQ(forced_triggers_, 1);
  Command(0, "ft ");
  EXPECT_EQ(forced_triggers_, 2);
  const std::size_t lines = log_.lines().size();
  // Each of these must do nothing and log nothing: a bare "FT" with no following space, unknown
  // words, an empty line, "SAX", and a leading space.
  for (const char* text : {"FT", "XX a b", "", "SAX a b", " FT a b"}) Command(0, text);
  EXPECT_EQ(forced_triggers_, 2);
  EXPECT_EQ(log_.lines().size(), lines);
}

TEST_F(UplinkTest, InboxTimerCarriesOutCommandsOfConnectedSlots) {
  FakeCentralProcessor server;
  WriteIni({{server.entry(), "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.ReadLogin());
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected(); }));
  ASSERT_TRUE(server.Send("ft now please"));
  // TakeInboxMessages is called on each poll, doing what a tick of the inbox timer would do.
  ASSERT_TRUE(Eventually([&] {
    uplink_->TakeInboxMessages();
    return forced_triggers_ == 1;
  }));
  EXPECT_TRUE(log_.Contains("Central processor forced trigger. (127.0.0.1)"));
}

TEST_F(UplinkTest, QueueRecordGoesOnlyToConnectedSlots) {
  FakeCentralProcessor server;
  // The second server's port is closed, so its slot never connects and must queue no record.
  WriteIni({{server.entry(), "pw"}, {"127.0.0.1:" + std::to_string(testing::ClosedPort()), "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.ReadLogin());
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected(); }));
  uplink_->QueueRecord(testing::NumberedRecord(1));
  EXPECT_EQ(uplink_->Slot(1).QueuedRecords(), 0u);
  EXPECT_EQ(testing::SerialOf(server.ReadRecord().value()), 1u);
}

TEST_F(UplinkTest, ACentralProcessorThatStopsReadingIsDroppedWithALineAndShownNotConnected) {
  // Small buffers let the stalled server's socket fill after a modest number of records, so sends
  // to it back up while the healthy server keeps reading.
  FakeCentralProcessor stalled(0, net::Listener::kBacklog, FakeCentralProcessor::Buffers::Small);
  FakeCentralProcessor healthy;
  WriteIni({{stalled.entry(), "one"}, {healthy.entry(), "two"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(stalled.Accept());
  ASSERT_TRUE(healthy.Accept());
  ASSERT_TRUE(stalled.ReadLogin());
  ASSERT_TRUE(healthy.ReadLogin());
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected() && uplink_->Slot(1).IsConnected(); }));
  // The stalled one reads nothing more; the healthy one reads every record.
  for (std::uint32_t serial = 1; serial <= 600; ++serial) {
    uplink_->QueueRecord(testing::NumberedRecord(serial));
    const auto record = healthy.ReadRecord();
    ASSERT_TRUE(record) << serial;
    ASSERT_EQ(testing::SerialOf(*record), serial);
  }
  ASSERT_TRUE(Eventually([&] {
    for (const auto& line : log_.lines()) {
      if (line.rfind("Central processor dropped: ", 0) == 0 && line.find("(127.0.0.1)") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
  // A new attempt follows at once.
  ASSERT_TRUE(stalled.Accept());
  EXPECT_TRUE(stalled.ReadLogin());
}

TEST_F(UplinkTest, CommandLinesInOneReadAreEachCarriedOut) {
  FakeCentralProcessor server, added;
  WriteIni({{server.entry(), "one"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.ReadLogin());
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected(); }));
  // Two command lines in a single send must both be carried out, each on its own line.
  ASSERT_TRUE(server.Send("SA " + added.entry() + " two\nFT a b\n"));
  ASSERT_TRUE(Eventually([&] {
    uplink_->TakeInboxMessages();
    return forced_triggers_ == 1 && log_.Contains("Central processor added. (" + added.entry() + ")");
  }));
  EXPECT_TRUE(log_.Contains("Central processor forced trigger. (127.0.0.1)"));
  ASSERT_TRUE(added.Accept());
  EXPECT_EQ(added.ReadLogin().value().Password(), "two");
}

}  // namespace
}  // namespace orvan
