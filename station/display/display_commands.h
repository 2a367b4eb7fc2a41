#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "station/display/forced_trigger_limiter.h"

namespace orvan {

// What display client commands do to the card. Both run on the UI thread,
// where all card access happens.
struct DisplayCommands {
  // Reads a capture that waits, then the card's Rearm(level); 20 means the
  // registry level.
  std::function<void(int level)> set_squelch;
  std::function<void()> force_trigger;  // the card's ForceTrigger(0, 1)
  // Which "FT" requests are carried out; none limits nothing.
  std::shared_ptr<ForcedTriggerLimiter> forced_triggers;
};

// Which display client a command came from: a serial number that no other
// connection of this run shares, and the address the log shows.
struct DisplayClientTag {
  std::uint64_t serial = 0;
  std::string peer_address;
};

// A tag for a newly accepted client; callable from any thread.
DisplayClientTag NewDisplayClientTag(std::string peer_address);

}  // namespace orvan
