/*
 * Drives Speaker through its port-opening seam and checks the exact port accesses it makes. ToneOn
 * writes the mode byte to 0x43, then the divisor's low and high bytes to 0x42, then reads port
 * 0x61 and writes it back with its two low bits set; ToneOff clears those bits. The Library
 * exports are checked to open the speaker once, and SpeakerPortModel is checked to turn the same
 * writes back into tones.
 */
#include <gtest/gtest.h>

#include "cardlib/library.h"
#include "cardlib/speaker.h"
#include "platform/portio/recording_port_io.h"
#include "platform/portio/speaker_port_model.h"

namespace orvan::portio {
// Lets gtest print an access as read or write, with port and value in hex, when two access lists
// differ.
void PrintTo(const RecordingPortIo::Access& access, std::ostream* out) {
  *out << (access.op == RecordingPortIo::Op::Read ? "R " : "W ") << std::hex << "0x" << access.port << " 0x"
       << static_cast<int>(access.value);
}
}  // namespace orvan::portio

namespace orvan::zephrin {
namespace {

using portio::RecordingPortIo;
using Access = RecordingPortIo::Access;
using Op = RecordingPortIo::Op;

// Hands out one recording fake and keeps a view of it for the test.
struct FakePorts {
  RecordingPortIo* ports = nullptr;
  int opens = 0;
  Speaker::PortOpener Opener() {
    return [this]() -> std::unique_ptr<portio::PortIo> {
      ++opens;
      auto fake = std::make_unique<RecordingPortIo>();
      // The gate port reads 0x4C, so the expected write of 0x4F shows that only bits 0 and 1 are
      // added.
      fake->SetReadValue(portio::kSpeakerGatePort, 0x4C);
      // Points at the fake that the Speaker now owns, so the test can read its accesses after the
      // open.
      ports = fake.get();
      return fake;
    };
  }
};

TEST(Speaker, ToneOnWritesModeDivisorAndGate) {
  struct Case {
    const char* label;
    unsigned long hertz;
    std::uint8_t low;
    std::uint8_t high;
  };
  // The divisor is 1190000 over the frequency, truncated. For example, 440 Hz gives 2704 = 0x0A90
  // (low 0x90, high 0x0A). Only the low 16 bits are written, so 66111 = 0x1023F sends 0x3F and
  // 0x02.
  const Case cases[] = {
      {"440 Hz: divisor 2704", 440, 0x90, 0x0A},
      {"1 Hz: divisor 1190000 (0x122870), low 16 bits only", 1, 0x70, 0x28},
      {"0 Hz plays as 1 Hz", 0, 0x70, 0x28},
      {"18 Hz: divisor 66111 exceeds 16 bits", 18, 0x3F, 0x02},
      {"above the clock: divisor 0", 2000000, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    FakePorts fake;
    Speaker speaker(fake.Opener());
    ASSERT_TRUE(speaker.Open());
    speaker.ToneOn(c.hertz);
    const std::vector<Access> expected = {
        {Op::Write, 0x43, 0xB6},
        {Op::Write, 0x42, c.low},
        {Op::Write, 0x42, c.high},
        {Op::Read, 0x61, 0x4C},
        {Op::Write, 0x61, 0x4F},
    };
    EXPECT_EQ(fake.ports->Accesses(), expected) << c.label;
  }
}

TEST(Speaker, ToneOffClearsTheGateBitsOnly) {
  FakePorts fake;
  Speaker speaker(fake.Opener());
  ASSERT_TRUE(speaker.Open());
  fake.ports->ScriptReads(portio::kSpeakerGatePort, {0xFF});
  speaker.ToneOff();
  // 0xFF with bits 0 and 1 cleared is 0xFC; the port's other bits keep their values.
  const std::vector<Access> expected = {{Op::Read, 0x61, 0xFF}, {Op::Write, 0x61, 0xFC}};
  EXPECT_EQ(fake.ports->Accesses(), expected);
}

TEST(Speaker, NothingHappensBeforeASuccessfulOpen) {
  FakePorts fake;
  Speaker speaker(fake.Opener());
  speaker.ToneOn(440);
  speaker.ToneOff();
  // ToneOn and ToneOff before Open never call the opener.
  EXPECT_EQ(fake.opens, 0);

  Speaker without_ports([] { return std::unique_ptr<portio::PortIo>(); });
  EXPECT_FALSE(without_ports.Open());
  without_ports.ToneOn(440);  // silently nothing
  without_ports.ToneOff();
}

TEST(Speaker, LibraryExportsUseTheSeamAndNeedNoCard) {
  FakePorts fake;
  auto messages = std::make_shared<RecordedMessages>();
  LibraryParts parts;
  parts.messages = messages;
  parts.open_speaker_ports = fake.Opener();
  Library library(std::move(parts));
  library.SpeakerToneOn(440);
  EXPECT_EQ(fake.opens, 0);
  ASSERT_TRUE(library.SpeakerOpen());
  ASSERT_TRUE(library.SpeakerOpen());
  EXPECT_EQ(fake.opens, 1) << "the speaker stays open";
  library.SpeakerToneOn(440);
  library.SpeakerToneOff();
  // Five accesses come from ToneOn and two from ToneOff, all on the one fake opened by the first
  // SpeakerOpen.
  EXPECT_EQ(fake.ports->Accesses().size(), 7u);
  EXPECT_TRUE(messages->Messages().empty()) << "the speaker is no card call";
}

TEST(SpeakerPortModel, FollowsTheLibrarysPortSequence) {
  std::vector<unsigned> tones;
  Speaker speaker([&tones]() -> std::unique_ptr<portio::PortIo> {
    return std::make_unique<portio::SpeakerPortModel>([&tones](unsigned hertz) { tones.push_back(hertz); });
  });
  ASSERT_TRUE(speaker.Open());
  // The model reports the tone its own clock gives for the written divisor. Since 441 × 2704 =
  // 1192464, that clock runs above the 1190000 the divisor came from, so 441 comes back rather
  // than 440.
  speaker.ToneOn(440);
  speaker.ToneOn(1000);
  speaker.ToneOff();
  // The timer's real clock over the divisors 2704 and 1190.
  EXPECT_EQ(tones, (std::vector<unsigned>{441, 1002, 0}));
}

TEST(SpeakerPortModel, StaysSilentUntilBothGateBitsAreSet) {
  std::vector<unsigned> tones;
  portio::SpeakerPortModel model([&tones](unsigned hertz) { tones.push_back(hertz); });
  model.Write8(0x43, 0xB6);
  model.Write8(0x42, 0x00);
  model.Write8(0x42, 0x10);  // divisor 4096
  model.Write8(0x61, 0x01);
  EXPECT_TRUE(tones.empty());
  // Setting both gate bits starts the tone; divisor 4096 is reported as 291 Hz.
  model.Write8(0x61, 0x03);
  EXPECT_EQ(model.Read8(0x61), 0x03);
  // A mode write for another channel neither stops nor retunes the tone; clearing the gate bits
  // afterwards reports 0.
  model.Write8(0x43, 0x36);  // channel 0: not the speaker's
  model.Write8(0x61, 0x00);
  EXPECT_EQ(tones, (std::vector<unsigned>{291, 0}));
}

}  // namespace
}  // namespace orvan::zephrin
