#pragma once

#include <atomic>
#include <cstdint>

namespace orvan {

// Milliseconds since some start, 32 bits wide so that it wraps like the
// system tick count does after 49.7 days.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual std::uint32_t NowMs() const = 0;
};

// The real clock: the steady clock, cut to 32 bits.
class SteadyTickClock final : public TickClock {
 public:
  std::uint32_t NowMs() const override;
};

// A clock that moves only when told to; for tests, which must never sleep
// through a timer.
class ManualTickClock final : public TickClock {
 public:
  explicit ManualTickClock(std::uint32_t start_ms = 0) : now_(start_ms) {}
  std::uint32_t NowMs() const override { return now_.load(); }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms); }
  void Set(std::uint32_t ms) { now_.store(ms); }

 private:
  std::atomic<std::uint32_t> now_;
};

}  // namespace orvan
