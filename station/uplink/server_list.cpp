#include "station/uplink/server_list.h"

#include <algorithm>
#include <utility>

#include "platform/profile/profile.h"

namespace orvan {
namespace {

constexpr const char* kSection = "ORVAN";
constexpr std::size_t kCountBuffer = 64;
constexpr std::size_t kEntryBuffer = 128;
// A hand-edited count beyond this is not believed when the file is rewritten.
constexpr int kMaxPairsKept = 256;

std::string EntryKey(int n) { return "ServerEntry" + std::to_string(n); }
std::string PasswordKey(int n) { return "ServerPassword" + std::to_string(n); }

}  // namespace

std::vector<ConfiguredServer> ServerList::ReadForStart() const {
  std::lock_guard<std::mutex> guard(config_lock_);
  const int count = AtoiSaturating(profile::GetString(config_path_, kSection, "ServerCount", "", kCountBuffer));
  std::vector<ConfiguredServer> servers;
  for (int n = 0; n < std::min(count, kMaxCentralProcessors); ++n) {
    servers.push_back(ConfiguredServer{profile::GetString(config_path_, kSection, EntryKey(n), "", kEntryBuffer),
                                       profile::GetString(config_path_, kSection, PasswordKey(n), "", kEntryBuffer)});
  }
  return servers;
}

AddServerResult ServerList::Add(const ServerEntry& entry, const std::string& password) {
  std::lock_guard<std::mutex> guard(config_lock_);
  const int count = std::max(0, profile::GetInt(config_path_, kSection, "ServerCount", 0));
  if (count >= kMaxCentralProcessors) return AddServerResult::Full;
  // The count last: a pair is never counted before it is written.
  const bool written =
      profile::WriteString(config_path_, kSection, EntryKey(count), JoinServerEntry(entry)) &&
      profile::WriteString(config_path_, kSection, PasswordKey(count), password) &&
      profile::WriteString(config_path_, kSection, "ServerCount", std::to_string(count + 1));
  return written ? AddServerResult::Added : AddServerResult::WriteFailed;
}

bool ServerList::Remove(const ServerEntry& entry, const std::string& password) {
  std::lock_guard<std::mutex> guard(config_lock_);
  const std::string bind_address = profile::GetString(config_path_, kSection, "BindToIPAddress", "", kCountBuffer);
  const int count = std::clamp(profile::GetInt(config_path_, kSection, "ServerCount", 0), 0, kMaxPairsKept);
  std::vector<ConfiguredServer> pairs;
  for (int n = 0; n < count; ++n) {
    pairs.push_back(ConfiguredServer{profile::GetString(config_path_, kSection, EntryKey(n), "", kEntryBuffer),
                                     profile::GetString(config_path_, kSection, PasswordKey(n), "", kEntryBuffer)});
  }
  const std::string wanted = JoinServerEntry(entry);
  const auto match = std::find_if(pairs.begin(), pairs.end(), [&](const ConfiguredServer& pair) {
    return EqualsIgnoringCase(pair.entry, wanted) && EqualsIgnoringCase(pair.password, password);
  });
  if (match != pairs.end()) pairs.erase(match);

  std::vector<std::pair<std::string, std::string>> keys;
  keys.emplace_back("BindToIPAddress", bind_address);
  keys.emplace_back("ServerCount", std::to_string(pairs.size()));
  for (std::size_t n = 0; n < pairs.size(); ++n) {
    keys.emplace_back(EntryKey(static_cast<int>(n)), pairs[n].entry);
    keys.emplace_back(PasswordKey(static_cast<int>(n)), pairs[n].password);
  }
  return profile::RewriteSection(config_path_, kSection, keys);
}

}  // namespace orvan
