#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/tick_clock.h"
#include "station/base/front_end.h"

namespace orvan {

// Bad requests to the status page go to the Session Log at most once a
// minute, so a client that keeps sending them cannot flood the log; the next
// report says how many were not reported.
class RefusalLog {
 public:
  static constexpr std::uint32_t kIntervalMs = 60000;

  RefusalLog(SessionLog& log, const TickClock& clock) : log_(log), clock_(clock) {}
  // Safe from any thread.
  void Refused(const std::string& what);

 private:
  SessionLog& log_;
  const TickClock& clock_;
  std::mutex mutex_;
  bool reported_ = false;
  std::uint32_t last_report_ms_ = 0;
  std::uint64_t unreported_ = 0;
};

}  // namespace orvan
