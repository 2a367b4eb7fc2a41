#pragma once

#include <memory>
#include <string>

#include "platform/pci/bridge.h"
#include "platform/pci/card_source.h"
#include "platform/sync/tick_clock.h"
#include "sim/simulated_card.h"

// The one way the station and the card library open a card.
namespace orvan::sim {

// Bus: the first card on the PCI bus. Simulated: the simulated card set up by
// the source's profile, or empty when the profile says it is not present,
// the profile cannot be read, or another program holds the card. Problems
// are reported on standard error. The clock must outlive the card.
std::unique_ptr<pci::Bridge> OpenCard(const pci::CardSource& source, const TickClock& clock);

// The simulated card alone, for tests and tools that look inside it.
std::unique_ptr<SimulatedCard> OpenSimulatedCard(const std::string& profile_path, const TickClock& clock,
                                                 UtcClock utc_clock = SystemUtcClock());

// Where the simulated card of a profile is locked: "<profile path>.lock", or
// for the all-defaults card (empty path) orvan-simulated-card.lock in the
// user's private lock folder (InstanceLock::LockFolder; empty when there is none).
// Lock files are created with mode 0600.
std::string SimulatedCardLockPath(const std::string& profile_path);

}  // namespace orvan::sim
