#pragma once

#include <chrono>
#include <cstdint>

namespace orvan {

// Tells systemd how the station fares when it runs as a Type=notify service:
// ready once started, stopping on shutdown, and alive on every poll cycle so
// that a hung main cycle is caught by the unit's watchdog. Outside systemd
// (no NOTIFY_SOCKET), or built without libsystemd, every call does nothing.
class ServiceNotifier {
 public:
  ServiceNotifier();

  void Ready();
  void Stopping();
  // Called on the UI thread after each poll timer tick; sends WATCHDOG=1 at
  // most every quarter of the watchdog interval.
  void PollCycleDone();

  bool watchdog_enabled() const { return watchdog_interval_.count() > 0; }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::microseconds watchdog_interval_{0};
  Clock::time_point last_feed_{};
};

}  // namespace orvan
