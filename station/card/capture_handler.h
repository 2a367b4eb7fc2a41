#pragma once

#include <cstdint>

#include "common/strike_record.h"
#include "station/base/activity_meter.h"
#include "station/base/front_end.h"
#include "station/card/detector_card.h"

namespace orvan {

// Where a capture goes once it is read: the station wires these to the
// display clients, the central processor slots and its first-capture steps.
class CaptureRoutes {
 public:
  virtual ~CaptureRoutes() = default;
  // The first capture after start-up brings the detector number (taken
  // whatever the GPS checksum says).
  virtual void OnFirstCapture(std::int16_t detector_number) = 0;
  virtual void QueueForDisplayClients(const StrikeRecord& record) = 0;
  virtual void QueueForCentralProcessors(const StrikeRecord& record) = 0;
};

// Reads each capture, re-arms the card and routes the record as the two
// forward flags of the card say. Runs on the UI thread.
class CaptureHandler {
 public:
  CaptureHandler(DetectorCard& card, GpsView& gps, CaptureRoutes& routes, ActivityMeter& meter)
      : card_(card), gps_(gps), routes_(routes), meter_(meter) {}

  // Set just before the start-up forced capture.
  void ExpectFirstCapture() { first_capture_ = true; }
  bool first_capture_pending() const { return first_capture_; }

  void HandleCapture();
  // A display client's squelch: the re-arm that applies it also readies the
  // card and would throw away a capture that waits, so that capture is
  // handled first. The level lasts until the next capture, as always.
  void SetClientSquelch(std::int32_t level);
  const StrikeRecord& capture_buffer() const { return buffer_; }

 private:
  DetectorCard& card_;
  GpsView& gps_;
  CaptureRoutes& routes_;
  ActivityMeter& meter_;
  StrikeRecord buffer_;
  bool first_capture_ = false;
};

}  // namespace orvan
