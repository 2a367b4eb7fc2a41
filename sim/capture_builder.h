#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

#include "common/strike_record.h"
#include "sim/capture_stamp.h"
#include "sim/simulated_card_settings.h"

namespace orvan::sim {

// The contents of one capture, as the card would hold them: both channels'
// waveforms (a decaying oscillation for a strike, noise for a forced
// capture) with marker bits on the samples that cross the marker level, the
// receiver's position/status message of the capture time and the detector
// number in the GPS block, and the serial number and trigger kind stamp.
// Waveforms depend only on the seed, the serial number and the kind.
StrikeRecord BuildCapture(const SimulatedCardSettings& settings, std::uint32_t serial, TriggerKind kind,
                          std::chrono::system_clock::time_point utc);

// Distance from the mid level (128) beyond which a first-channel sample
// carries the marker bit.
inline constexpr int kMarkerLevel = 48;

}  // namespace orvan::sim
