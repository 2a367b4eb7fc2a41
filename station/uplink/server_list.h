#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "station/uplink/central_processor_command.h"

// The station's central processors in the configuration file: section
// "ORVAN", ServerCount and the numbered pairs ServerEntry<n> and
// ServerPassword<n>. Every operation holds the configuration lock while it
// reads or writes the file.
namespace orvan {

inline constexpr int kMaxCentralProcessors = 8;

struct ConfiguredServer {
  std::string entry;     // "host:port"
  std::string password;  // as stored
};

enum class AddServerResult { Added, Full, WriteFailed };

class ServerList {
 public:
  ServerList(std::string config_path, std::mutex& config_lock)
      : config_path_(std::move(config_path)), config_lock_(config_lock) {}

  // The pairs start connections uses: ServerCount read as text and converted
  // like atoi, at most 8 (the station has 8 slots; further pairs are left
  // in the file, unused).
  std::vector<ConfiguredServer> ReadForStart() const;

  // Appends a pair and counts it; Full when 8 are configured already.
  AddServerResult Add(const ServerEntry& entry, const std::string& password);

  // Removes the first pair whose entry and password match without regard to
  // case, and rewrites the file in one atomic step with BindToIPAddress,
  // ServerCount and the remaining pairs renumbered from 0 (also when nothing
  // matched). False when the file could not be written.
  bool Remove(const ServerEntry& entry, const std::string& password);

 private:
  const std::string config_path_;
  std::mutex& config_lock_;
};

}  // namespace orvan
