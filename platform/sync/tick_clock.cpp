/*
 * Cuts the steady clock's milliseconds to 32 bits, so the count starts over at zero every 2^32
 * milliseconds.
 */
#include "platform/sync/tick_clock.h"

#include <chrono>

namespace orvan {

std::uint32_t SteadyTickClock::NowMs() const {
  const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  return static_cast<std::uint32_t>(ms);
}

}  // namespace orvan
