/*
 * Handles a capture on the UI thread: the record is read, the card re-armed at the registry
 * squelch, GPS decoded when wanted, and the record queued as the card's flags say.
 */
#include "station/card/capture_handler.h"

#include "station/card/gps_decoder.h"

namespace orvan {

void CaptureHandler::HandleCapture() {
  card_.ReadCapture(buffer_);
  card_.Rearm(kRegistrySquelch);

  const bool gps_page_shown = gps_.IsVisible();
  // Decoding is skipped unless the page shows it or the detector number is still awaited.
  if (gps_page_shown || first_capture_) {
    const GpsStatus status = DecodeGps(buffer_);
    if (gps_page_shown && status.valid) gps_.ShowGpsStatus(status);
    if (first_capture_) {
      first_capture_ = false;
      routes_.OnFirstCapture(status.detector_number);
    }
  }
  if (card_.forward_to_displays()) routes_.QueueForDisplayClients(buffer_);
  if (card_.forward_to_central()) {
    routes_.QueueForCentralProcessors(buffer_);
    meter_.Hit();
  }
  // Both flags return to true, so only a forced trigger routes a single capture differently.
  card_.ResetForwardFlags();
}

void CaptureHandler::SetClientSquelch(std::int32_t level) {
  if (card_.IsCaptureReady()) HandleCapture();
  card_.Rearm(level);
}

}  // namespace orvan
