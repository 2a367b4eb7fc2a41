#pragma once

#include <array>
#include <cstdint>

#include "platform/sync/tick_clock.h"

namespace orvan {

// Counts the captures routed to the central processors and gives the number
// of them in roughly the last window: 20 buckets of window x 3 s, advanced
// lazily when the average is asked for.
class ActivityMeter {
 public:
  static constexpr int kBuckets = 20;

  explicit ActivityMeter(const TickClock& clock) : clock_(clock) {}
  virtual ~ActivityMeter() = default;

  void Init(std::int32_t window_minutes);
  void Hit() { ++counts_[index_]; }
  std::int32_t Total();
  std::int32_t Average();

 private:
  const TickClock& clock_;
  std::int32_t window_ = 1;
  std::uint32_t bucket_length_ms_ = 3000;
  int index_ = 0;
  std::array<std::int32_t, kBuckets> counts_{};
  std::array<std::uint32_t, kBuckets> starts_{};
};

}  // namespace orvan
