#pragma once

#include <cstdint>
#include <string>

#include "station/base/gps_status.h"

// Texts of the GPS Information page exactly as the page shows them, shared by
// the window and the status page.
namespace orvan {

// "01/21/2026   --   07:33:29 GMT".
std::string FormatGpsDateTime(const GpsStatus& status);
// "N 45° 30' 15\"" from milliseconds of arc and the hemisphere letter (UTF-8).
std::string FormatAngle(std::uint32_t milliarcseconds, char hemisphere);
// "328 ft. (100.0 m.)" from centimetres.
std::string FormatHeight(std::int32_t centimetres);

}  // namespace orvan
