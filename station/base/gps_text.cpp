/*
 * Turns decoded GPS fields into the page's texts through fixed 64-byte snprintf buffers, so an
 * overlong field is cut short rather than overrunning.
 */
#include "station/base/gps_text.h"

#include <cstdio>

namespace orvan {
namespace {

constexpr std::uint32_t kMasPerDegree = 3600000;
constexpr std::uint32_t kMasPerMinute = 60000;

}  // namespace

std::string FormatGpsDateTime(const GpsStatus& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d   --   %02d:%02d:%02d GMT", s.month, s.day, s.year, s.hour,
                s.minute, s.second);
  return text;
}

// Splits by whole units and drops the leftover milliseconds: 163815000 gives 45 degrees, the
// remainder 1815000 gives 30 minutes, and the remainder 15000 gives 15 seconds.
std::string FormatAngle(std::uint32_t milliarcseconds, char hemisphere) {
  const std::uint32_t degrees = milliarcseconds / kMasPerDegree;
  const std::uint32_t minutes = (milliarcseconds % kMasPerDegree) / kMasPerMinute;
  const std::uint32_t seconds = ((milliarcseconds % kMasPerDegree) % kMasPerMinute) / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%c %u\xC2\xB0 %u' %u\"", hemisphere, degrees, minutes, seconds);
  return text;
}

std::string FormatHeight(std::int32_t centimetres) {
  // Centimetres to inches, then twelve inches to the foot: 10000 cm prints as 328 ft. (100.0 m.).
  const double feet = centimetres * 0.39370078740157477 * (1.0 / 12.0);
  const double metres = centimetres * 0.01;
  char text[64];
  std::snprintf(text, sizeof text, "%.0f ft. (%.1f m.)", feet, metres);
  return text;
}

}  // namespace orvan
