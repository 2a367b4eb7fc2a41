// "SA" and "SD" against the configuration file and the running slots: the
// file keeps what is not a server pair, a failure is logged as one and
// changes nothing, and a server is known by its host (without regard to
// case) and port, in the file and in the slots alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/station_uplink/uplink_fixture.h"

namespace orvan {
namespace {

using testing::Eventually;
using testing::FakeCentralProcessor;
using testing::UplinkTest;

// Inserts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n". The remove tests use it to check
// that a CRLF file is written back with CRLF line ends.
std::string WithCrlf(std::string text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Every file the process writes is cut at a few bytes, as on a full disk;
// even root cannot write past it.
class FileSizeLimit {
 public:
  // Saves the current RLIMIT_FSIZE and SIGXFSZ handler, then lowers only the soft limit. SIGXFSZ
  // is ignored because its default action would end the test process. An oversized write then
  // fails with an error that the uplink has to handle.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limit and handler, so the limit lasts only as long as the object; the test
  // scopes it to a single command.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  // Copying is disabled so that exactly one owner restores the saved limit and handler.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

class ServerCommandsTest : public UplinkTest {
 protected:
  // Writes raw text, unlike the fixture's WriteIni, so comments, other sections and odd
  // ServerCount values reach the uplink as written; ini_ keeps the path for later reads.
  void WriteIniText(const std::string& text) { ini_ = home_.WriteFile("config/orvan/orvan.ini", text); }
  std::string IniText() const { return testing::ReadWholeFile(ini_); }
  // Whether the line was logged since the log held `from` lines.
  bool LoggedSince(std::size_t from, const std::string& line) {
    // Clamps from to the line count, so a mark past the end yields an empty range instead of an
    // iterator beyond end().
    const auto lines = log_.lines();
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(), line) !=
           lines.end();
  }
  int ConfiguredSlots() {
    int configured = 0;
    // Counts every slot that is not free, whether or not it is connected.
    for (int n = 0; n < kMaxCentralProcessors; ++n) configured += uplink_->Slot(n).IsFree() ? 0 : 1;
    return configured;
  }
};

// Ports 1 to 3 on loopback refuse at once; the slots stay configured and
// retry, which is all "SD" needs of them.
const std::string kThreeServers =
    "; Orvan station settings\n"
    "[ORVAN]\n"
    "BindToIPAddress=127.0.0.9\n"
    "; the count below is kept by the station\n"
    "ServerCount=3\n"
    "ServerEntry0=127.0.0.1:1\n"
    "ServerPassword0=pa\n"
    "ServerEntry1=127.0.0.1:2\n"
    "ServerPassword1=pb\n"
    "ServerEntry2=127.0.0.1:3\n"
    "ServerPassword2=pc\n"
    "Operator=Jane\n"
    "\n"
    "[Notes]\n"
    "ServerEntry2=not ours\n";

// Removing any of the three pairs must shift the later pairs down to fill the gap and lower
// ServerCount. The comments, the Operator line and the ServerEntry2 under [Notes] must stay
// untouched, for both LF and CRLF files.
TEST_F(ServerCommandsTest, RemoveChangesOnlyTheServerPairs) {
  const std::string head =
      "; Orvan station settings\n[ORVAN]\nBindToIPAddress=127.0.0.9\n; the count below is kept by the station\n";
  const std::string tail = "Operator=Jane\n\n[Notes]\nServerEntry2=not ours\n";
  const struct {
    const char* label;
    std::string command;
    std::string pairs;
  } cases[] = {
      {"the first pair", "SD 127.0.0.1:1 pa",
       "ServerCount=2\nServerEntry0=127.0.0.1:2\nServerPassword0=pb\nServerEntry1=127.0.0.1:3\nServerPassword1=pc\n"},
      {"a middle pair", "SD 127.0.0.1:2 pb",
       "ServerCount=2\nServerEntry0=127.0.0.1:1\nServerPassword0=pa\nServerEntry1=127.0.0.1:3\nServerPassword1=pc\n"},
      {"the last pair", "SD 127.0.0.1:3 pc",
       "ServerCount=2\nServerEntry0=127.0.0.1:1\nServerPassword0=pa\nServerEntry1=127.0.0.1:2\nServerPassword1=pb\n"},
  };
  for (const bool crlf : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (crlf ? ", CRLF file" : ", LF file"));
      WriteIniText(crlf ? WithCrlf(kThreeServers) : kThreeServers);
      const std::size_t logged = log_.lines().size();
      MakeUplink();
      uplink_->StartConnections();
      Command(0, c.command);
      EXPECT_TRUE(LoggedSince(logged, "Central processor removed. (" + c.command.substr(3, 11) + ")"));
      const std::string expected = head + c.pairs + tail;
      EXPECT_EQ(IniText(), crlf ? WithCrlf(expected) : expected);
      EXPECT_EQ(ConfiguredSlots(), 2);
      // Destroying the uplink stops its slots before the next case rewrites the file and builds a
      // new uplink.
      uplink_.reset();
    }
  }
}

// Whatever ServerCount claims, here 99999999999 or 5 over two real pairs, removing one must leave
// ServerCount=1 and a single pair. No empty ServerEntry or ServerPassword lines may be written for
// the missing indexes.
TEST_F(ServerCommandsTest, RemoveNeverWritesMorePairsThanTheFileHolds) {
  for (const char* count : {"99999999999", "5"}) {
    SCOPED_TRACE(std::string("ServerCount=") + count);
    WriteIniText(std::string("[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=") + count +
                 "\nServerEntry0=127.0.0.1:1\nServerPassword0=pa\nServerEntry1=127.0.0.1:2\nServerPassword1=pb\n");
    MakeUplink();
    uplink_->StartConnections();
    Command(0, "SD 127.0.0.1:1 pa");
    EXPECT_EQ(IniText(), "[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=1\nServerEntry0=127.0.0.1:2\n"
                         "ServerPassword0=pb\n");
    uplink_.reset();
  }
}

TEST_F(ServerCommandsTest, RemoveThatCannotChangeTheFileKeepsTheServer) {
  const struct {
    const char* label;
    // Each case breaks writing in its own way and may return a limit object whose lifetime bounds
    // the breakage.
    std::function<std::unique_ptr<FileSizeLimit>(const std::string& ini)> spoil;
  } cases[] = {
      {"disk full", [](const std::string&) { return std::make_unique<FileSizeLimit>(16); }},
      {"the file became a folder",
       [](const std::string& ini) {
         // Putting a directory at the same path makes any write to the file fail without using a
         // size limit.
         std::filesystem::remove(ini);
         std::filesystem::create_directory(ini);
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCentralProcessor server;
    WriteIni({{server.entry(), "pw"}});
    const std::string before = IniText();
    const std::size_t logged = log_.lines().size();
    MakeUplink();
    uplink_->StartConnections();
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.ReadLogin());
    {
      // The limit, if any, holds only inside this block, so the later checks and the cleanup can
      // write again.
      const auto spoiled = c.spoil(ini_);
      Command(0, "SD " + server.entry() + " pw");
    }
    EXPECT_TRUE(LoggedSince(logged, "Unable to remove central processor - the configuration file could not be "
                                    "written. (" + server.entry() + ")"));
    EXPECT_FALSE(LoggedSince(logged, "Central processor removed. (" + server.entry() + ")"));
    // A failed write must also leave the slot running and the host's connection row in place, not
    // only the file unchanged.
    EXPECT_TRUE(uplink_->Slot(0).IsRunning());
    EXPECT_NE(connections_.Find("127.0.0.1"), nullptr);
    // Still connected: the next record reaches the server.
    ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected(); }));
    uplink_->QueueRecord(testing::NumberedRecord(11));
    const auto record = server.ReadRecord();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(testing::SerialOf(*record), 11u);
    // Only the disk-full case still has a regular file to compare; in the folder case the path is
    // a directory.
    if (std::filesystem::is_regular_file(ini_)) {
      EXPECT_EQ(IniText(), before);
    }
    uplink_.reset();
    // remove_all also clears a directory left by the folder case, so later writes to this path can
    // create a file again.
    std::filesystem::remove_all(ini_);
  }
}

TEST_F(ServerCommandsTest, RemoveStopsTheServerOnThatPortNotAnotherOnTheSameHost) {
  FakeCentralProcessor a, b;
  WriteIni({{a.entry(), "pw"}, {b.entry(), "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  ASSERT_TRUE(a.Accept());
  ASSERT_TRUE(a.ReadLogin());
  ASSERT_TRUE(b.Accept());
  ASSERT_TRUE(b.ReadLogin());
  ASSERT_TRUE(Eventually([&] { return uplink_->Slot(0).IsConnected() && uplink_->Slot(1).IsConnected(); }));

  Command(0, "SD " + b.entry() + " pw");
  EXPECT_TRUE(log_.Contains("Central processor removed. (" + b.entry() + ")"));
  EXPECT_EQ(IniPairs(), (Pairs{{a.entry(), "pw"}}));
  EXPECT_TRUE(uplink_->Slot(1).IsFree());
  EXPECT_TRUE(Eventually([&] { return !b.stream().IsAlive(); })) << "b's connection is closed";
  EXPECT_TRUE(uplink_->Slot(0).IsConnected());
  uplink_->QueueRecord(testing::NumberedRecord(21));
  const auto record = a.ReadRecord();
  ASSERT_TRUE(record.has_value()) << "a is still served";
  EXPECT_EQ(testing::SerialOf(*record), 21u);
  EXPECT_NE(connections_.Find("127.0.0.1"), nullptr) << "a still uses the host's row";

  Command(0, "SD " + a.entry() + " pw");
  EXPECT_EQ(IniPairs(), Pairs{});
  EXPECT_EQ(connections_.Find("127.0.0.1"), nullptr) << "the row goes with the last server on the host";
}

TEST_F(ServerCommandsTest, RemoveKnowsAServerByHostWithoutCaseAndByPortNumber) {
  const struct {
    const char* label;
    std::string command;
  } cases[] = {
      {"as written", "SD LocalHost:1 pw"},
      {"host in other case", "SD LOCALHOST:1 pw"},
      {"port with a leading zero", "SD localhost:01 pw"},
      {"password in other case", "sd localhost:1 PW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIni({{"127.0.0.1:1", "other"}, {"LocalHost:1", "pw"}});
    const std::size_t logged = log_.lines().size();
    MakeUplink();
    uplink_->StartConnections();
    Command(0, c.command);
    // The entry is the text between "SD " and the last space, so the log line shows it as typed,
    // for example "localhost:01" and not the configured spelling.
    const std::string entry = c.command.substr(3, c.command.rfind(' ') - 3);
    EXPECT_TRUE(LoggedSince(logged, "Central processor removed. (" + entry + ")"));
    EXPECT_EQ(IniPairs(), (Pairs{{"127.0.0.1:1", "other"}}));
    EXPECT_FALSE(uplink_->Slot(0).IsFree());
    EXPECT_TRUE(uplink_->Slot(1).IsFree());
    uplink_.reset();
  }
}

// A server counts as configured if a slot holds it, even after its pair was edited out of the
// file. Each refusal must leave the file byte for byte as it was and exactly one slot in use.
TEST_F(ServerCommandsTest, AddOfAServerAlreadyConfiguredIsRefused) {
  const struct {
    const char* label;
    std::string ini_entry;  // configured before start, or empty
    std::string first_add;  // an earlier "SA", or empty
    bool drop_from_file;    // the pair was edited out of the file while it ran
    std::string add;
  } cases[] = {
      {"the same command twice", "", "SA 127.0.0.1:5 pw", false, "SA 127.0.0.1:5 pw"},
      {"another password", "", "SA 127.0.0.1:5 pw", false, "SA 127.0.0.1:5 other"},
      {"host in other case", "", "SA LocalHost:5 pw", false, "SA LOCALHOST:5 pw"},
      {"port with a leading zero", "", "SA 127.0.0.1:5 pw", false, "SA 127.0.0.1:005 pw"},
      {"configured in the file", "127.0.0.1:5", "", false, "SA 127.0.0.1:5 pw"},
      {"running though gone from the file", "127.0.0.1:5", "", true, "SA 127.0.0.1:5 pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIni(c.ini_entry.empty() ? Pairs{} : Pairs{{c.ini_entry, "pw"}});
    const std::size_t logged = log_.lines().size();
    MakeUplink();
    uplink_->StartConnections();
    if (!c.first_add.empty()) Command(0, c.first_add);
    // Rewriting the file with no pairs while the uplink runs shows that the duplicate is found in
    // the running slots, not only in the file.
    if (c.drop_from_file) WriteIni({});
    const std::string file_before = IniText();
    Command(0, c.add);
    const std::string entry = c.add.substr(3, c.add.rfind(' ') - 3);
    EXPECT_TRUE(LoggedSince(logged, "Unable to add central processor - already configured. (" + entry + ")"));
    EXPECT_EQ(IniText(), file_before);
    EXPECT_EQ(ConfiguredSlots(), 1);
    uplink_.reset();
  }
}

// A server is identified by host and port together, so a second port on a configured host is a new
// entry and takes a second slot.
TEST_F(ServerCommandsTest, AddOfAnotherPortOnAConfiguredHostIsAccepted) {
  WriteIni({{"127.0.0.1:5", "pw"}});
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "SA 127.0.0.1:6 pw");
  EXPECT_TRUE(log_.Contains("Central processor added. (127.0.0.1:6)"));
  EXPECT_EQ(IniPairs(), (Pairs{{"127.0.0.1:5", "pw"}, {"127.0.0.1:6", "pw"}}));
  EXPECT_EQ(ConfiguredSlots(), 2);
}

// The new pair goes right after ServerCount, ahead of the "; servers follow" comment and the blank
// line. The [Other] section stays as it was.
TEST_F(ServerCommandsTest, AddKeepsTheRestOfTheFile) {
  WriteIniText("; settings\n[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=0\n; servers follow\n\n[Other]\nA=1\n");
  MakeUplink();
  uplink_->StartConnections();
  Command(0, "SA 127.0.0.1:5 pw");
  EXPECT_EQ(IniText(),
            "; settings\n[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=1\nServerEntry0=127.0.0.1:5\n"
            "ServerPassword0=pw\n; servers follow\n\n[Other]\nA=1\n");
}

}  // namespace
}  // namespace orvan
