#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "station/uplink/central_processor_command.h"

// The station's central processors in the configuration file: section
// "ORVAN", ServerCount and the numbered pairs ServerEntry<n> and
// ServerPassword<n>. Every operation holds the configuration lock while it
// reads or writes the file. A change rewrites the file in one atomic step and
// touches only the server keys: comments, other keys and other sections stay
// as they were.
namespace orvan {

inline constexpr int kMaxCentralProcessors = 8;

struct ConfiguredServer {
  std::string entry;     // "host:port"
  std::string password;  // as stored
};

// Whether two server entries name the same server: the host without regard
// to case, the port as the number a connection would use.
bool SameServer(const ServerEntry& a, const ServerEntry& b);

enum class AddServerResult { Added, AlreadyConfigured, Full, WriteFailed };
enum class RemoveServerResult { Removed, NotConfigured, WriteFailed };

class ServerList {
 public:
  ServerList(std::string config_path, std::mutex& config_lock)
      : config_path_(std::move(config_path)), config_lock_(config_lock) {}

  // The pairs start connections uses: ServerCount read as text and converted
  // like atoi, at most 8 (the station has 8 slots; further pairs are left
  // in the file, unused).
  std::vector<ConfiguredServer> ReadForStart() const;

  // Appends a pair and counts it. AlreadyConfigured when a pair names the same
  // server; Full when 8 are configured already.
  AddServerResult Add(const ServerEntry& entry, const std::string& password);

  // Removes the first pair that names the same server with the same password
  // (without regard to case) and renumbers the rest from 0. NotConfigured,
  // with the file untouched, when no pair matches.
  RemoveServerResult Remove(const ServerEntry& entry, const std::string& password);

 private:
  const std::string config_path_;
  std::mutex& config_lock_;
};

}  // namespace orvan
