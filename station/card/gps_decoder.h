#pragma once

#include "common/strike_record.h"
#include "station/base/gps_status.h"

namespace orvan {

// Decodes the GPS block of a record. Every field is decoded whatever the
// checksum says; valid tells whether it matched.
GpsStatus DecodeGps(const StrikeRecord& record);

}  // namespace orvan
