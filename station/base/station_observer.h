#pragma once

#include "common/strike_record.h"

namespace orvan {

// Where one capture went, as the card's two forward flags said.
struct CaptureRouting {
  bool to_display_clients = false;
  bool to_central_processors = false;
  friend bool operator==(const CaptureRouting&, const CaptureRouting&) = default;
};

// Watches the main cycle without taking part in it (the status page). Called
// on the UI thread; it must return quickly, as the poll cadence depends on it.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // After each capture is read and routed.
  virtual void OnCaptureRouted(const StrikeRecord& record, CaptureRouting routing) = 0;
  // At the end of each tick of the poll timer.
  virtual void OnPollTick() = 0;
};

}  // namespace orvan
