#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvan::sim {

// How the simulated card behaves, from the [SimulatedCard] section of its profile.
struct SimulatedCardSettings {
  bool present = true;
  bool timestamp_option = true;
  std::uint32_t strike_interval_ms = 2000;  // mean; 0 = no spontaneous strikes
  std::uint32_t seed = 1;
  std::int16_t detector_number = 1;
  std::int32_t latitude_mas = 120600000;   // 33 deg 30 min N
  std::int32_t longitude_mas = -351000000;  // 97 deg 30 min W
  std::int32_t height_cm = 23050;
  bool bad_checksum = false;
  std::string trace_file;  // empty = no trace
};

// The outcome of reading a profile. A value that makes no sense takes the
// key's default and leaves one line in problems; only a profile that cannot
// be read at all is an error.
struct SettingsLoad {
  SimulatedCardSettings settings;
  std::vector<std::string> problems;
  std::optional<std::string> error;
};

inline constexpr const char* kSimulatedCardSection = "SimulatedCard";

// An empty path takes every default. A path that names no readable file is
// a user error.
SettingsLoad LoadSimulatedCardSettings(const std::string& profile_path);

}  // namespace orvan::sim
