/*
 * Reads the simulated card's settings from the SimulatedCard section of one profile into a
 * SettingsLoad that starts from the struct's defaults. A small reader fetches each key as text and
 * parses it as a whole decimal number or a 0/1 flag, with a range per key. A value that fails
 * keeps the default and adds one line to the caller's problems list. An empty path gives all
 * defaults; an unreadable file gives only the error.
 */
#include "sim/simulated_card_settings.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/profile/profile.h"

namespace orvan::sim {
namespace {

// Milliarcseconds in 90 and 180 degrees.
constexpr std::int64_t kMaxLatitudeMas = 90LL * 3600000;
constexpr std::int64_t kMaxLongitudeMas = 180LL * 3600000;
// A day: strike times are kept in the wrapping 32-bit tick count, so intervals must stay well below 2^31 ms.
constexpr std::int64_t kLongestStrikeIntervalMs = 86400000;

// Reads the keys of one profile, collecting what had to fall back to a default.
class SettingsReader {
 public:
  // Holds a reference to the caller's problems vector, so that vector must outlive the reader.
  SettingsReader(std::string path, std::vector<std::string>& problems)
      : path_(std::move(path)), problems_(problems) {}

  std::string Text(const char* key) const {
    constexpr std::size_t kLongestValue = 4096;
    return profile::GetString(path_, kSimulatedCardSection, key, "", kLongestValue);
  }

  // A whole decimal number within [low, high]; anything else keeps the default.
  template <typename T>
  void Number(const char* key, std::int64_t low, std::int64_t high, T& value) {
    const std::string text = Text(key);
    if (text.empty()) return;
    std::int64_t parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but not a plus, so a single leading plus is skipped here; a
    // lone "+" then leaves first == last and is reported as not a whole number.
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // end != last rejects trailing text: "12ms" parses 12 but is still reported, and the default
    // is kept.
    if (error != std::errc() || end != last || first == last) {
      Report(key, text, "is not a whole number", value);
    } else if (parsed < low || parsed > high) {
      Report(key, text, "is out of range " + std::to_string(low) + " to " + std::to_string(high), value);
    } else {
      value = static_cast<T>(parsed);
    }
  }

  // Only 0 or 1 are accepted. "true" or 2 is reported, and the flag keeps its current value.
  void Flag(const char* key, bool& value) {
    int number = value ? 1 : 0;
    Number(key, 0, 1, number);
    value = number != 0;
  }

 private:
  template <typename T>
  void Report(const char* key, const std::string& text, const std::string& why, T fallback) {
    // The fallback is printed as an integer, so a flag shows 0 or 1. For example: "<path>:
    // [SimulatedCard] Seed=abc is not a whole number; using 1".
    problems_.push_back(path_ + ": [" + kSimulatedCardSection + "] " + key + "=" + text + " " + why +
                        "; using " + std::to_string(static_cast<std::int64_t>(fallback)));
  }

  std::string path_;
  std::vector<std::string>& problems_;
};

}  // namespace

SettingsLoad LoadSimulatedCardSettings(const std::string& profile_path) {
  SettingsLoad load;
  // No problems and no error: the caller gets the defaults as they are.
  if (profile_path.empty()) return load;
  const std::string path = profile::ResolvePath(profile_path);
  // The error is set and no key is read, so settings stay at their defaults.
  if (!profile::IsReadable(path)) {
    load.error = "simulated card profile " + path + " cannot be read";
    return load;
  }
  SimulatedCardSettings& s = load.settings;
  SettingsReader reader(path, load.problems);
  reader.Flag("Present", s.present);
  reader.Flag("TimestampOption", s.timestamp_option);
  // 0 is allowed here and means no spontaneous strikes.
  reader.Number("StrikeIntervalMs", 0, kLongestStrikeIntervalMs, s.strike_interval_ms);
  reader.Number("Seed", 0, std::numeric_limits<std::uint32_t>::max(), s.seed);
  reader.Number("DetectorNumber", std::numeric_limits<std::int16_t>::min(),
                std::numeric_limits<std::int16_t>::max(), s.detector_number);
  reader.Number("Latitude", -kMaxLatitudeMas, kMaxLatitudeMas, s.latitude_mas);
  reader.Number("Longitude", -kMaxLongitudeMas, kMaxLongitudeMas, s.longitude_mas);
  reader.Number("HeightCm", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                s.height_cm);
  reader.Flag("BadChecksum", s.bad_checksum);
  // Taken as read, with no check; empty means no trace file.
  s.trace_file = reader.Text("TraceFile");
  return load;
}

}  // namespace orvan::sim
