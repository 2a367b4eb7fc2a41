/*
 * Thin card operations over Bridge: control bits are read and written with 32-bit access in bridge
 * space, while the ports use 16-bit ReadLocal16 and WriteLocal16, each of which repoints the local
 * window first.
 */
#include "platform/pci/card_access.h"

#include "common/card_registers.h"

namespace orvan::pci {

std::uint32_t ReadControl(Bridge& bridge) {
  return bridge.Read32(card::kBridgeSpace, card::kControlRegister);
}

bool IsCaptureWaiting(Bridge& bridge) { return (ReadControl(bridge) & card::kCaptureReadyBit) == 0; }

bool HasTimestampOption(Bridge& bridge) { return (ReadControl(bridge) & card::kTimestampOptionBit) == 0; }

void RunRearmSequence(Bridge& bridge, std::uint16_t level) {
  // The level is written between clearing and setting the latch bit, and each write re-reads the
  // control register so the other bits keep their current values.
  bridge.Write32(card::kBridgeSpace, card::kControlRegister, ReadControl(bridge) & ~card::kSquelchLatchBit);
  WriteLocal16(bridge, card::kSquelchPort, level);
  bridge.Write32(card::kBridgeSpace, card::kControlRegister, ReadControl(bridge) | card::kSquelchLatchBit);
}

void WriteForceTrigger(Bridge& bridge) { WriteLocal16(bridge, card::kForceTriggerPort, 0); }

void WriteStart(Bridge& bridge) { WriteLocal16(bridge, card::kStartPort, 0); }

void ReadCaptureWords(Bridge& bridge, StrikeRecord& record) {
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) record.SetFirstPortWord(i, ReadLocal16(bridge, card::kFirstDataPort));
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) record.SetSecondPortWord(i, ReadLocal16(bridge, card::kSecondDataPort));
}

}  // namespace orvan::pci
