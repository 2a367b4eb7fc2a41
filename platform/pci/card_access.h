#pragma once

#include <cstdint>

#include "common/strike_record.h"
#include "platform/pci/bridge.h"

// The card operations that the station and the library's local mode share,
// so that both drive the card the same way.
namespace orvan::pci {

std::uint32_t ReadControl(Bridge& bridge);
// The capture-ready bit reads 0 while a finished capture waits.
bool IsCaptureWaiting(Bridge& bridge);
// The timestamp-option bit reads 0 when the GPS receiver is installed.
bool HasTimestampOption(Bridge& bridge);
// Clears the squelch latch bit, writes the level, sets the latch bit; every
// other control bit is written back as read. Also re-arms the card.
void RunRearmSequence(Bridge& bridge, std::uint16_t level);
void WriteForceTrigger(Bridge& bridge);
void WriteStart(Bridge& bridge);
// 512 reads of the first data port, then 512 of the second.
void ReadCaptureWords(Bridge& bridge, StrikeRecord& record);

}  // namespace orvan::pci
