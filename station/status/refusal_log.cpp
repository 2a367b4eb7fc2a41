#include "station/status/refusal_log.h"

namespace orvan {

void RefusalLog::Refused(const std::string& what) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t now = clock_.NowMs();
    // Unsigned difference: right across a wrap of the tick count.
    if (reported_ && now - last_report_ms_ < kIntervalMs) {
      ++unreported_;
      return;
    }
    line = "Status page refused a bad request: " + what;
    if (unreported_ > 0) line += " (" + std::to_string(unreported_) + " more since the last report)";
    reported_ = true;
    last_report_ms_ = now;
    unreported_ = 0;
  }
  log_.AppendLine(line);
}

}  // namespace orvan
