/*
 * Shared helpers for the simulator tests: a self-removing temporary folder, line reading, copying
 * a record's GPS block, big-endian readers and a fixed UTC instant.
 */
#pragma once

#include <chrono>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/strike_record.h"

namespace orvan::sim::testing {

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/orvan-sim-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so the buffer then holds the created path;
    // on failure path_ is empty.
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(File(name)) << text;
    return File(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::array<std::uint8_t, kGpsBlockSize> GpsBlock(const StrikeRecord& record) {
  std::array<std::uint8_t, kGpsBlockSize> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = record.GpsBlockByte(i);
  return block;
}

template <typename Bytes>
std::uint32_t Big32(const Bytes& b, std::size_t at) {
  // Reads four bytes high first, each widened before shifting: 0x01 0x02 0x03 0x04 gives
  // 0x01020304.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

template <typename Bytes>
std::uint16_t Big16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// 2009-12-31 23:59:59.987654321 UTC.
inline std::chrono::system_clock::time_point FixedUtc() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1262303999) + std::chrono::nanoseconds(987654321));
}

}  // namespace orvan::sim::testing
