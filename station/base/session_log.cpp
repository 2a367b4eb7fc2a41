/*
 * Stamps a Session Log line with local time; localtime_r keeps no shared static buffer, as
 * AppendLine may run on any thread.
 */
#include "station/base/session_log.h"

namespace orvan {

std::string FormatSessionLogLine(const std::string& text, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
  return std::string(stamp) + "> " + text;
}

}  // namespace orvan
