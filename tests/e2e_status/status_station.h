#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/station_process.h"

namespace orvan::testing {

inline constexpr std::uint16_t kStatusPort = 9780;

// The recorded receiver's fix (tests/fixtures/gps/ha_1.bin) on the simulated card.
inline constexpr char kFixtureCard[] =
    "StrikeIntervalMs=0\nDetectorNumber=4711\nLatitude=190477129\nLongitude=24720144\nHeightCm=5591\n";
inline constexpr char kFixtureLatitude[] = "N 52\u00b0 54' 37\"";
inline constexpr char kFixtureLongitude[] = "E 6\u00b0 52' 0\"";

// orvan.ini of a station with its status page on its own loopback address;
// extra lines are appended to [ORVAN].
void WriteStatusConfiguration(StationProcess& station, const std::vector<std::pair<std::string, std::string>>& servers,
                              const std::string& extra = "");
// Starts the station and waits for the status page's start-up line.
bool StartWithStatusPage(StationProcess& station);
std::string StatusUrl(const StationProcess& station);

}  // namespace orvan::testing
