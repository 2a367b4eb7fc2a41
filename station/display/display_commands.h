#pragma once

#include <functional>

namespace orvan {

// What display client commands do to the card. Both run on the UI thread,
// where all card access happens.
struct DisplayCommands {
  std::function<void(int level)> set_squelch;  // the card's Rearm(level); 20 means the registry level
  std::function<void()> force_trigger;         // the card's ForceTrigger(0, 1)
};

}  // namespace orvan
