#pragma once

#include <atomic>
#include <ctime>

namespace orvan {

// The calendar time the window stamps its chart points with, behind a seam so
// tests can put the window at a year's or a month's end.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::time_t Now() const = 0;
};

// The system's clock.
class SystemWallClock final : public WallClock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
  static const SystemWallClock& Instance() {
    static const SystemWallClock clock;
    return clock;
  }
};

// A clock that moves only when told to.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::time_t start) : now_(start) {}
  std::time_t Now() const override { return now_.load(); }
  void Set(std::time_t when) { now_.store(when); }
  void Advance(std::time_t seconds) { now_.fetch_add(seconds); }

 private:
  std::atomic<std::time_t> now_;
};

}  // namespace orvan
