#include "station/card/capture_handler.h"

#include "station/card/gps_decoder.h"

namespace orvan {

void CaptureHandler::HandleCapture() {
  card_.ReadCapture(buffer_);
  card_.Rearm(kRegistrySquelch);

  if (gps_.IsVisible()) {
    const GpsStatus status = DecodeGps(buffer_);
    if (status.valid) gps_.ShowGpsStatus(status);
  }
  if (first_capture_) {
    const std::int16_t detector_number = DecodeGps(buffer_).detector_number;
    first_capture_ = false;
    routes_.OnFirstCapture(detector_number);
  }
  if (card_.forward_to_displays()) routes_.QueueForDisplayClients(buffer_);
  if (card_.forward_to_central()) {
    routes_.QueueForCentralProcessors(buffer_);
    meter_.Hit();
  }
  card_.ResetForwardFlags();
}

}  // namespace orvan
