#include "cardlib/reconnect_back_off.h"

#include <algorithm>

namespace orvan::zephrin {

std::uint32_t ReconnectBackOff::ConnectionFailed() {
  if (failures_ < UINT32_MAX) ++failures_;
  last_failure_ms_ = clock_.NowMs();
  waiting_ = true;
  return failures_;
}

void ReconnectBackOff::ConnectRefused() {
  last_failure_ms_ = clock_.NowMs();
  waiting_ = true;
}

std::uint32_t ReconnectBackOff::DelayMs() const {
  // Doubles from the second failure in a row on: 10, 10, 20, 40, ... ms.
  std::uint64_t delay = kFirstDelayMs;
  for (std::uint32_t n = 2; n <= failures_ && delay < kLongestDelayMs; ++n) delay *= 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(delay, kLongestDelayMs));
}

std::uint32_t ReconnectBackOff::WaitMs() const {
  if (!waiting_) return 0;
  // Unsigned difference, so a tick count that wraps still measures right.
  const std::uint32_t elapsed = clock_.NowMs() - last_failure_ms_;
  const std::uint32_t delay = DelayMs();
  return elapsed >= delay ? 0 : delay - elapsed;
}

}  // namespace orvan::zephrin
