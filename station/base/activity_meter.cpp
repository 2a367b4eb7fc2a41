#include "station/base/activity_meter.h"

#include <numeric>

namespace orvan {

void ActivityMeter::Init(std::int32_t window_minutes) {
  window_ = window_minutes;
  bucket_length_ms_ = static_cast<std::uint32_t>(window_minutes) * 3000u;
  const std::uint32_t now = clock_.NowMs();
  counts_.fill(0);
  starts_.fill(now);
  index_ = 0;
}

std::int32_t ActivityMeter::Total() {
  const std::uint32_t now = clock_.NowMs();
  // Unsigned subtraction gives the true elapsed time across a tick wrap.
  const std::uint32_t elapsed = now - starts_[index_];
  std::uint32_t steps = bucket_length_ms_ == 0 ? 0 : elapsed / bucket_length_ms_;
  // Past a full turn every bucket is cleared anyway; stop there.
  if (steps > kBuckets) steps = kBuckets;
  for (std::uint32_t i = 0; i < steps; ++i) {
    index_ = (index_ + 1) % kBuckets;
    counts_[index_] = 0;
    starts_[index_] = now;
  }
  return std::accumulate(counts_.begin(), counts_.end(), 0);
}

std::int32_t ActivityMeter::Average() { return window_ == 0 ? 0 : Total() / window_; }

}  // namespace orvan
