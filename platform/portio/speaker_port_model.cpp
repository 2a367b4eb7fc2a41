#include "platform/portio/speaker_port_model.h"

namespace orvan::portio {
namespace {

constexpr std::uint8_t kGateBits = 0x03;  // bit 0: timer gate, bit 1: speaker data enable

}  // namespace

std::uint8_t SpeakerPortModel::Read8(std::uint16_t port) {
  if (port == kSpeakerGatePort) return gate_;
  return 0;
}

void SpeakerPortModel::Write8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kTimerModePort: {
      // Bits 7-6 select the channel, bits 5-4 the access mode; only channel 2 matters here.
      if ((value >> 6) != 2) return;
      const std::uint8_t access = (value >> 4) & 0x03;
      if (access == 0) return;  // a latch command changes nothing audible
      channel2_lobyte_hibyte_ = access == 3;
      low_byte_next_ = access != 2;
      return;
    }
    case kTimerChannel2Port:
      if (!channel2_lobyte_hibyte_) {
        // Low-only or high-only access: the write is the whole new byte.
        divisor_ = low_byte_next_ ? value : static_cast<std::uint16_t>(value << 8);
      } else if (low_byte_next_) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
        low_byte_next_ = false;
        return;  // the counter reloads only once both bytes are in
      } else {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        low_byte_next_ = true;
      }
      UpdateTone();
      return;
    case kSpeakerGatePort:
      gate_ = value;
      UpdateTone();
      return;
    default:
      return;
  }
}

void SpeakerPortModel::UpdateTone() {
  unsigned tone = 0;
  if ((gate_ & kGateBits) == kGateBits) {
    // A divisor of 0 counts as 65536 on the timer.
    const std::uint32_t divisor = divisor_ == 0 ? 65536u : divisor_;
    tone = kTimerClockHz / divisor;
    if (tone == 0) tone = 1;
  }
  if (tone == tone_) return;
  tone_ = tone;
  if (tone_sink_) tone_sink_(tone_);
}

}  // namespace orvan::portio
