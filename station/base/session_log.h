#pragma once

#include <ctime>
#include <string>

namespace orvan {

// A Session Log line as the page shows it: "%m/%d/%Y %H:%M:%S> text", local time.
std::string FormatSessionLogLine(const std::string& text, std::time_t when);

}  // namespace orvan
