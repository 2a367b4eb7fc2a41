// The real orvanwatch, headless on the simulated card, against the real test
// central processor program, over real sockets on loopback addresses of their
// own.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using namespace std::chrono_literals;
using Stream = ChildProcess::Stream;
using Clock = std::chrono::steady_clock;

// One "record ..." stdout line of the central processor program as Records parses it: the
// connection number, the count, the detector, whether the GPS checksum was ok, the capture's
// serial and the trigger word.
struct RecordLine {
  int connection = 0;
  long count = 0;
  int detector = 0;
  bool gps_ok = false;
  std::uint32_t serial = 0;
  std::string trigger;
};

// orvan-central-processor on an address of its own; the expected password
// travels in its environment, never on its command line.
class CentralProcessorProgram {
 public:
  // Takes a fresh loopback address. Port 0 lets the program choose its own port, which Launch
  // reads back.
  CentralProcessorProgram(const TempHome& home, const std::string& password, std::uint16_t port = 0,
                          std::vector<std::string> extra_args = {})
      : address_(UniqueLoopbackAddress(9736)) {
    Launch(home, password, port, std::move(extra_args));
  }
  // On an address and port chosen earlier (a server that comes up later).
  CentralProcessorProgram(const TempHome& home, const std::string& password, const std::string& address,
                          std::uint16_t port, std::vector<std::string> extra_args = {})
      : address_(address) {
    Launch(home, password, port, std::move(extra_args));
  }

  ChildProcess& process() { return *process_; }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::string entry() const { return address_ + ":" + std::to_string(port_); }

  // Reads only the stdout lines captured so far and skips those that do not match, so tests call
  // it after waiting for the records they need.
  std::vector<RecordLine> Records() const {
    std::vector<RecordLine> records;
    const std::regex pattern(
        R"(^record (\d+) count=(\d+) detector=(-?\d+) gps_checksum=(ok|bad) serial=(\d+) trigger=(\w+)$)");
    for (const auto& line : process_->Lines(Stream::Out)) {
      std::smatch m;
      if (!std::regex_match(line, m, pattern)) continue;
      records.push_back(RecordLine{std::stoi(m[1]), std::stol(m[2]), std::stoi(m[3]), m[4] == "ok",
                                   static_cast<std::uint32_t>(std::stoul(m[5])), m[6]});
    }
    return records;
  }

 private:
  void Launch(const TempHome& home, const std::string& password, std::uint16_t port,
              std::vector<std::string> extra_args) {
    // Only the password goes through ORVAN_CP_PASSWORD in the environment; the command line
    // carries the listen address and the extra arguments.
    std::vector<std::string> argv{BuiltProgram("tools/central_processor/orvan-central-processor"), "--listen",
                                  address_ + ":" + std::to_string(port)};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    process_ = std::make_unique<ChildProcess>(argv, home.Environment({"ORVAN_CP_PASSWORD=" + password}));
    // If no "listening " line arrives, port_ stays 0, which the tests check before going on.
    if (!process_->WaitForLine(Stream::Out, "listening ")) return;
    const std::regex pattern("^listening " + std::regex_replace(address_, std::regex("\\."), "\\.") + ":(\\d+)$");
    for (const auto& line : process_->Lines(Stream::Out)) {
      std::smatch m;
      if (std::regex_match(line, m, pattern)) port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    }
  }

  std::string address_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Serial numbers of one connection's records: each exactly one more than the
// one before (the simulated card numbers every capture it takes).
void ExpectConsecutive(const std::vector<RecordLine>& records, int connection) {
  // Records of other connections are skipped, and the connection's first record only sets last.
  // Serials 7, 8, 10 fail once, at 10.
  std::optional<std::uint32_t> last;
  for (const auto& record : records) {
    if (record.connection != connection) continue;
    if (last) {
      EXPECT_EQ(record.serial, *last + 1) << "connection " << connection;
    }
    last = record.serial;
  }
}

// A port nobody listens on at this address right now.
std::uint16_t FreePort(const std::string& address) {
  // Lets the system pick a free port for a listener on this address and returns that number, or 0
  // if the listener cannot be opened.
  net::Listener probe;
  if (!probe.Open(*net::ResolveEndpoint(address, 0))) return 0;
  return probe.LocalEndpoint()->port;
}

// True when the secret appears nowhere in the process's transcript.
bool NeverLogged(ChildProcess& process, const std::string& secret) {
  return process.Transcript().find(secret) == std::string::npos;
}

// Two central processors with different passwords. Each must log the station in and then get at
// least 15 records on one connection, with consecutive serials, detector 258 and good GPS
// checksums; neither password may appear in the station's output.
TEST(Uplink, LogsInAndStreamsEveryCaptureInOrder) {
  StationProcess station("StrikeIntervalMs=150\nDetectorNumber=258\n");
  CentralProcessorProgram first(station.home(), "Pass-One-1"), second(station.home(), "Pass-Two-2");
  ASSERT_NE(first.port(), 0) << first.process().Transcript();
  ASSERT_NE(second.port(), 0) << second.process().Transcript();
  station.WriteConfiguration({{first.entry(), "Pass-One-1"}, {second.entry(), "Pass-Two-2"}});
  ASSERT_TRUE(station.Start()) << station.process().Transcript();

  for (auto* cp : {&first, &second}) {
    EXPECT_TRUE(cp->process().WaitForLine(Stream::Out, "login 1 detector=258 checksum=ok password=matched"))
        << cp->process().Transcript();
    EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + cp->address() + ": Connected"))
        << station.process().Transcript();
    // Counts lines starting "record 1 ", the records of connection 1, until there are 15, which at
    // a 150 ms interval leaves plenty of margin within 30 s.
    EXPECT_TRUE(cp->process().WaitForCount(Stream::Out, "record 1 ", 15, 30s)) << cp->process().Transcript();
  }
  EXPECT_EQ(station.Stop(), 0);
  for (auto* cp : {&first, &second}) {
    const auto records = cp->Records();
    ASSERT_GE(records.size(), 15u);
    for (const auto& record : records) {
      EXPECT_EQ(record.detector, 258);
      EXPECT_TRUE(record.gps_ok);
    }
    ExpectConsecutive(records, 1);
    // A second "connection " line would mean the station had reconnected during the run.
    EXPECT_EQ(cp->process().CountLines(Stream::Out, "connection "), 1u) << "one connection, never dropped";
  }
  EXPECT_TRUE(NeverLogged(station.process(), "Pass-One-1"));
  EXPECT_TRUE(NeverLogged(station.process(), "Pass-Two-2"));
}

// The server's address and port are fixed before it exists. The station first reports it Not
// Connected, and once the program listens, the login must come within 35 s, which allows for the
// 30 s wait between attempts.
TEST(Uplink, ServerThatComesUpLaterIsConnectedWithinTheRetryWait) {
  StationProcess station("StrikeIntervalMs=0\n");
  const std::string address = UniqueLoopbackAddress(9736);
  const std::uint16_t port = FreePort(address);
  ASSERT_NE(port, 0);
  station.WriteConfiguration({{address + ":" + std::to_string(port), "Later-pw"}});
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + address + ": Not Connected"))
      << station.process().Transcript();

  CentralProcessorProgram cp(station.home(), "Later-pw", address, port);
  // The program must have bound the port chosen earlier; if another socket took it in the
  // meantime, the test stops here.
  ASSERT_EQ(cp.port(), port) << cp.process().Transcript();
  const auto up = Clock::now();
  EXPECT_TRUE(cp.process().WaitForLine(Stream::Out, "password=matched", 40s)) << cp.process().Transcript();
  EXPECT_LT(Clock::now() - up, 35s);
  EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + address + ": Connected"));
  EXPECT_EQ(station.Stop(), 0);
}

TEST(Uplink, ResetConnectionIsFoundDeadAndReconnectedWithoutOldRecords) {
  StationProcess station("StrikeIntervalMs=0\n");
  // The program asks for one capture, then resets the connection under it;
  // no further capture comes, so only the liveness check can find it dead.
  CentralProcessorProgram cp(station.home(), "Reset-pw", 0, {"--command", "FT x y", "--reset-after-records", "1"});
  station.WriteConfiguration({{cp.entry(), "Reset-pw"}});
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(cp.process().WaitForLine(Stream::Out, "reset 1")) << cp.process().Transcript();
  EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + cp.address() + ": Not Connected", 15s))
      << station.process().Transcript();
  // Found dead within 50 passes, then the 30 s wait.
  ASSERT_TRUE(cp.process().WaitForLine(Stream::Out, "login 2 ", 50s)) << cp.process().Transcript();
  ASSERT_TRUE(cp.process().WaitForLine(Stream::Out, "record 2 count=1 ", 10s)) << cp.process().Transcript();
  EXPECT_EQ(station.Stop(), 0);

  const auto records = cp.Records();
  ASSERT_GE(records.size(), 2u);
  // Every serial of connection 2 must exceed the highest serial of connection 1, so no capture
  // taken before the reset is delivered after the reconnection.
  std::uint32_t last_of_first = 0;
  for (const auto& record : records) {
    EXPECT_EQ(record.trigger, "forced");
    if (record.connection == 1) last_of_first = std::max(last_of_first, record.serial);
    if (record.connection == 2) {
      EXPECT_GT(record.serial, last_of_first) << "a record crossed the reconnection";
    }
  }
  // Each connection's "FT" is carried out while its slot is connected. One
  // that the reset overtook waits in the inbox for the next connection, where
  // its capture may be the record the program was waiting for; the other may
  // then still wait when the station stops. Never more than the two sent.
  const std::size_t forced =
      station.process().CountLines(Stream::Out, "Central processor forced trigger. (" + cp.address() + ")");
  EXPECT_GE(forced, 1u) << station.process().Transcript() << cp.process().Transcript();
  EXPECT_LE(forced, 2u) << station.process().Transcript() << cp.process().Transcript();
}

// Seven configured servers leave one free place. B, added through A's SA command, becomes
// ServerEntry7; a ninth add is refused; a remove with the wrong password fails and is logged
// masked; the right one removes B and leaves seven entries in the ini.
TEST(Uplink, CentralProcessorCommandsAddRemoveAndForce) {
  StationProcess station("StrikeIntervalMs=0\nDetectorNumber=-7\n");
  CentralProcessorProgram a(station.home(), "Alpha-pw-1"), b(station.home(), "Bravo-pw-2");
  // A and six servers that never answer: seven of eight places taken.
  std::vector<std::pair<std::string, std::string>> servers{{a.entry(), "Alpha-pw-1"}};
  const std::string idle = UniqueLoopbackAddress(9736);
  // Six entries share one unused address, each with a port that was free when it was picked.
  for (int n = 0; n < 6; ++n) servers.emplace_back(idle + ":" + std::to_string(FreePort(idle)), "Idle-pw");
  station.WriteConfiguration(servers);
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  ASSERT_TRUE(a.process().WaitForLine(Stream::Out, "login 1 detector=-7 checksum=ok password=matched"))
      << a.process().Transcript();
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + a.address() + ": Connected"));

  a.process().WriteStdin("SA " + b.entry() + " Bravo-pw-2\n");
  EXPECT_TRUE(station.process().WaitForLine(Stream::Out, "Central processor added. (" + b.entry() + ")"))
      << station.process().Transcript();
  EXPECT_TRUE(b.process().WaitForLine(Stream::Out, "login 1 detector=-7 checksum=ok password=matched"))
      << b.process().Transcript();
  EXPECT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + b.address() + ": Connected"));
  std::string ini = ReadWholeFile(station.ini_path());
  EXPECT_NE(ini.find("ServerEntry7=" + b.entry()), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerCount=8"), std::string::npos) << ini;

  // Lower-case commands are accepted too; this entry only has to be one that would need a ninth
  // place.
  a.process().WriteStdin("sa 127.0.0.1:9 Ninth-pw\n");
  EXPECT_TRUE(station.process().WaitForLine(
      Stream::Out, "Unable to add central processor - maximum number of connections exceeded. (127.0.0.1:9)"));

  a.process().WriteStdin("SD " + b.entry() + " Wrong-pw\n");
  EXPECT_TRUE(station.process().WaitForLine(
      Stream::Out, "Unable to remove central processor - not found or bad password. (" + b.entry() + ",********)"));

  a.process().WriteStdin("sd " + b.entry() + " Bravo-pw-2\n");
  EXPECT_TRUE(station.process().WaitForLine(Stream::Out, "Central processor removed. (" + b.entry() + ")"));
  EXPECT_TRUE(b.process().WaitForLine(Stream::Out, "closed 1 ")) << b.process().Transcript();
  ini = ReadWholeFile(station.ini_path());
  EXPECT_EQ(ini.find(b.entry()), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerCount=7"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerEntry0=" + a.entry()), std::string::npos) << ini;
  EXPECT_NE(ini.find("BindToIPAddress=" + station.address()), std::string::npos) << ini;

  // A display client, to prove that a forced capture never reaches one.
  net::StreamSocket display;
  // A plain connection to port 9736 of the station is logged as a display client. After the forced
  // capture it must receive nothing for a second.
  ASSERT_EQ(net::StreamSocket::Connect(*net::ResolveEndpoint(station.address(), 9736), display),
            net::ConnectStatus::Connected);
  ASSERT_TRUE(station.process().WaitForLine(Stream::Out, "Display client connection."));
  a.process().WriteStdin("ft now please\n");
  EXPECT_TRUE(
      station.process().WaitForLine(Stream::Out, "Central processor forced trigger. (" + a.address() + ")"));
  ASSERT_TRUE(a.process().WaitForLine(Stream::Out, "record 1 count=1 ")) << a.process().Transcript();
  // The first record after "ft" must carry the forced trigger, since the zero strike interval
  // gives no other captures.
  EXPECT_EQ(a.Records().at(0).trigger, "forced");
  EXPECT_FALSE(display.PollReadable(1000ms)) << "the display client received a forced capture";

  EXPECT_EQ(station.Stop(), 0);
  // Every password the test sent, including wrong and refused ones, must stay out of the station's
  // output.
  for (const char* secret : {"Alpha-pw-1", "Bravo-pw-2", "Ninth-pw", "Wrong-pw", "Idle-pw"}) {
    EXPECT_TRUE(NeverLogged(station.process(), secret)) << secret;
  }
}

// Stop must return within 5 s while one worker waits after a refused connect and another sits in a
// connect that cannot complete.
TEST(Uplink, ShutdownEndsWorkersThatWaitOrConnect) {
  StationProcess station("StrikeIntervalMs=0\n");
  // One server refuses (its worker then waits 30 s); one never answers (its
  // connect stays pending: the accept queue is full).
  const std::string quiet = UniqueLoopbackAddress(9736);
  net::Listener full;
  // The listener is never accepted from. Fillers connect until 16 succeed or one fails to connect
  // within 300 ms, after which the station's connect to full_endpoint stays pending.
  ASSERT_TRUE(full.Open(*net::ResolveEndpoint(quiet, 0), 0));
  const auto full_endpoint = *full.LocalEndpoint();
  std::vector<net::StreamSocket> fillers;
  for (int i = 0; i < 16; ++i) {
    net::StreamSocket socket;
    if (net::StreamSocket::Connect(full_endpoint, socket, nullptr, 300ms) != net::ConnectStatus::Connected) break;
    fillers.push_back(std::move(socket));
  }
  const std::string refusing = UniqueLoopbackAddress(9736);
  station.WriteConfiguration({{refusing + ":" + std::to_string(FreePort(refusing)), "pw"},
                              {full_endpoint.ToString(), "pw"}});
  ASSERT_TRUE(station.Start()) << station.process().Transcript();
  // Waits for the pending server's Not Connected line, so its worker has already begun before the
  // stop.
  ASSERT_TRUE(station.process().WaitForLine(Stream::Err, "Server " + quiet + ": Not Connected"));
  std::this_thread::sleep_for(1s);  // into the wait and the connect; the result does not depend on it
  const auto stopping = Clock::now();
  EXPECT_EQ(station.Stop(), 0) << station.process().Transcript();
  EXPECT_LT(Clock::now() - stopping, 5s);
}

}  // namespace
}  // namespace orvan::testing
