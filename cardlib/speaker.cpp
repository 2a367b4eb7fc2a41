/*
 * Drives the PC speaker through a port opener given at construction. Open creates the ports once.
 * ToneOn loads timer channel 2 with kDivisorClock / hertz and then sets the gate bits; ToneOff
 * clears those bits again.
 */
#include "cardlib/speaker.h"

namespace orvan::zephrin {
namespace {

constexpr std::uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr std::uint8_t kGateBits = 0x03;

}  // namespace

bool Speaker::Open() {
  if (ports_) return true;
  if (open_ports_) ports_ = open_ports_();
  return ports_ != nullptr;
}

void Speaker::ToneOn(unsigned long hertz) {
  if (!ports_) return;
  // Avoids a division by zero.
  if (hertz == 0) hertz = 1;
  // At 1000 Hz the divisor is 1190 (0x04A6): 0xA6 is written first, then 0x04.
  const unsigned long divisor = kDivisorClock / hertz;
  ports_->Write8(portio::kTimerModePort, kChannel2SquareWave);
  ports_->Write8(portio::kTimerChannel2Port, static_cast<std::uint8_t>(divisor & 0xFF));
  ports_->Write8(portio::kTimerChannel2Port, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  // Read-modify-write keeps the gate port's other bits as they were.
  const std::uint8_t gate = ports_->Read8(portio::kSpeakerGatePort);
  ports_->Write8(portio::kSpeakerGatePort, static_cast<std::uint8_t>(gate | kGateBits));
}

void Speaker::ToneOff() {
  if (!ports_) return;
  const std::uint8_t gate = ports_->Read8(portio::kSpeakerGatePort);
  ports_->Write8(portio::kSpeakerGatePort, static_cast<std::uint8_t>(gate & ~kGateBits));
}

}  // namespace orvan::zephrin
