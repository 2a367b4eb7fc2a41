// The test central processor program against a real station connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "station/uplink/central_processor_connection.h"
#include "tests/station_uplink/fake_central_processor.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The port from the program's "listening ADDRESS:PORT" line.
std::uint16_t ListeningPort(ChildProcess& program) {
  // Waits until some line starts with "listening ", then scans all lines. A result of 0 means no
  // line matched, and the caller treats that as failure.
  if (!program.WaitForLine(ChildProcess::Stream::Out, "listening ")) return 0;
  for (const auto& line : program.Lines(ChildProcess::Stream::Out)) {
    std::smatch match;
    if (std::regex_search(line, match, std::regex("^listening 127\\.0\\.0\\.1:([0-9]+)$"))) {
      return static_cast<std::uint16_t>(std::stoi(match[1]));
    }
  }
  return 0;
}

// A record with a GPS block (detector number 0x0102 = 258 at block bytes
// 155/156, XOR checksum of block bytes 2..150 at 151) and a serial number.
StrikeRecord RecordWithGps(std::uint32_t serial, std::uint8_t trigger, bool good_checksum) {
  StrikeRecord record = testing::NumberedRecord(serial);
  std::uint8_t sum = 0;
  // Computes the XOR of GPS block bytes 2 to 150. Flipping its low bit for good_checksum false
  // gives a value the program must report as bad.
  for (std::size_t i = 2; i <= 150; ++i) sum ^= record.GpsBlockByte(i);
  record.SetGpsBlockByte(151, good_checksum ? sum : static_cast<std::uint8_t>(sum ^ 1));
  record.SetGpsBlockByte(155, 0x01);
  record.SetGpsBlockByte(156, 0x02);
  // Byte 1033 carries the trigger flag, which the program reports as forced for 1 and spontaneous
  // for 0.
  record.bytes[1033] = trigger;
  return record;
}

// retry_wait is shortened to 300 ms so a connection that fails tries again soon enough for the
// test.
UplinkTimings FastTimings() {
  UplinkTimings timings;
  timings.retry_wait = 300ms;
  return timings;
}

TEST(CentralProcessorTool, ChecksLoginAndRecordsAndPassesCommands) {
  testing::TempHome home;
  const std::string password_file = home.WriteFile("cp-password", "s3cret\n");
  ChildProcess program({testing::BuiltProgram("tools/central_processor/orvan-central-processor"), "--listen",
                        "127.0.0.1:0", "--password-file", password_file},
                       home.Environment());
  ASSERT_TRUE(program.started());
  const std::uint16_t port = ListeningPort(program);
  ASSERT_NE(port, 0) << program.Transcript();

  // Both connections use the same detector number but different passwords. This shows the program
  // accepts both logins and only reports whether the password matched.
  CentralProcessorConnection right(FastTimings()), wrong(FastTimings());
  for (auto* slot : {&right, &wrong}) {
    slot->SetHost("127.0.0.1");
    slot->SetPort(port);
    slot->SetDetectorNumber(258);
  }
  right.SetPassword("s3cret");
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(program.WaitForLine(ChildProcess::Stream::Out, "login 1 detector=258 checksum=ok password=matched"))
      << program.Transcript();
  wrong.SetPassword("guess");
  ASSERT_TRUE(wrong.Start());
  ASSERT_TRUE(program.WaitForLine(ChildProcess::Stream::Out, "login 2 detector=258 checksum=ok password=mismatched"))
      << program.Transcript();

  ASSERT_TRUE(testing::Eventually([&] { return right.IsConnected(); }));
  right.QueueRecord(RecordWithGps(41, 1, true));
  // Both records come over login 1, so the program's lines carry count=1 and count=2 for that
  // login.
  right.QueueRecord(RecordWithGps(42, 0, false));
  EXPECT_TRUE(program.WaitForLine(ChildProcess::Stream::Out,
                                  "record 1 count=1 detector=258 gps_checksum=ok serial=41 trigger=forced"))
      << program.Transcript();
  EXPECT_TRUE(program.WaitForLine(ChildProcess::Stream::Out,
                                  "record 1 count=2 detector=258 gps_checksum=bad serial=42 trigger=spontaneous"))
      << program.Transcript();

  ASSERT_TRUE(testing::Eventually([&] { return wrong.IsConnected(); }));
  // A line on the program's standard input is sent to every logged-in connection, the one with the
  // mismatched password included.
  program.WriteStdin("FT a b\n");
  std::optional<CommandMessage> message;
  ASSERT_TRUE(testing::Eventually([&] { return (message = right.TakeMessage()).has_value(); }));
  EXPECT_EQ(*message, (CommandMessage{"FT", "a", "b"}));
  ASSERT_TRUE(testing::Eventually([&] { return (message = wrong.TakeMessage()).has_value(); }));
  EXPECT_EQ(*message, (CommandMessage{"FT", "a", "b"}));

  // The password appears nowhere in the program's output.
  EXPECT_EQ(program.Transcript().find("s3cret"), std::string::npos);
  EXPECT_EQ(program.Transcript().find("guess"), std::string::npos);
  right.Stop();
  // Stopping the right connection makes the program report the close of login 1 with its total of
  // two records.
  EXPECT_TRUE(program.WaitForLine(ChildProcess::Stream::Out, "closed 1 records=2")) << program.Transcript();
}

}  // namespace
}  // namespace orvan
