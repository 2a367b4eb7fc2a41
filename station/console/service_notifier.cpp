/*
 * Sends systemd readiness, stopping and watchdog notices through sd_notify when built with systemd
 * support; otherwise every method compiles to nothing. The constructor reads the watchdog interval
 * once. PollCycleDone uses it to space its feeds.
 */
#include "station/console/service_notifier.h"

#ifdef ORVAN_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace orvan {

#ifdef ORVAN_SYSTEMD

ServiceNotifier::ServiceNotifier() {
  std::uint64_t interval_us = 0;
  // Keeps WATCHDOG_USEC in the environment: nothing else reads it.
  if (sd_watchdog_enabled(0, &interval_us) > 0) watchdog_interval_ = std::chrono::microseconds(interval_us);
}

void ServiceNotifier::Ready() { sd_notify(0, "READY=1\nSTATUS=Polling the detector card"); }

void ServiceNotifier::Stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Stopping"); }

void ServiceNotifier::PollCycleDone() {
  if (!watchdog_enabled()) return;
  const auto now = Clock::now();
  // With a 20 s watchdog interval, this sends at most one WATCHDOG=1 every 5 s, however often the
  // poll cycle calls.
  if (now - last_feed_ < watchdog_interval_ / 4) return;
  last_feed_ = now;
  sd_notify(0, "WATCHDOG=1");
}

#else

ServiceNotifier::ServiceNotifier() = default;
void ServiceNotifier::Ready() {}
void ServiceNotifier::Stopping() {}
void ServiceNotifier::PollCycleDone() {}

#endif

}  // namespace orvan
