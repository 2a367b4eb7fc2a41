#pragma once

#include <cstdint>
#include <functional>

#include "platform/portio/port_io.h"

namespace orvan::portio {

// A model of the three speaker ports for machines where the ports cannot be
// reached: it follows the timer's mode and channel 2 divisor writes and the
// gate bits of port 0x61, and reports the tone the speaker would play (in
// hertz, 0 = silent) whenever it changes.
class SpeakerPortModel final : public PortIo {
 public:
  static constexpr std::uint32_t kTimerClockHz = 1193182;
  using ToneSink = std::function<void(unsigned hertz)>;

  explicit SpeakerPortModel(ToneSink tone_sink) : tone_sink_(std::move(tone_sink)) {}

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

  unsigned CurrentTone() const { return tone_; }

 private:
  void UpdateTone();

  ToneSink tone_sink_;
  std::uint8_t gate_ = 0;
  std::uint16_t divisor_ = 0;
  // Channel 2 in low-then-high access mode: which byte the next data write is.
  bool low_byte_next_ = true;
  bool channel2_lobyte_hibyte_ = true;
  unsigned tone_ = 0;
};

}  // namespace orvan::portio
