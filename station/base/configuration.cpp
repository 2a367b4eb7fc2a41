#include "station/base/configuration.h"

#include <cstdlib>

#include "platform/profile/profile.h"
#include "platform/registry/registry_settings.h"

namespace orvan {
namespace {

constexpr std::size_t kShortValue = 64;  // 63 characters and the terminator
constexpr char kInstallationFile[] = "installation.ini";
constexpr char kInstallationSection[] = "Installation";

}  // namespace

std::string NumberedKey(const char* base, int n) { return std::string(base) + std::to_string(n); }

InstallationSettings LoadInstallationSettings(const std::string& program_dir) {
  std::vector<std::string> candidates = {profile::ResolvePath(kInstallationFile),
                                         std::string("/etc/orvan/") + kInstallationFile};
  if (!program_dir.empty()) {
    candidates.push_back(program_dir + "/" + kInstallationFile);
    candidates.push_back(program_dir + "/../share/orvan/" + kInstallationFile);
  }
  InstallationSettings settings;
  for (const auto& path : candidates) {
    if (!profile::IsReadable(path)) continue;
    settings.default_server_entry = profile::GetString(path, kInstallationSection, "DefaultServerEntry", "", 128);
    settings.default_server_password =
        profile::GetString(path, kInstallationSection, "DefaultServerPassword", "", 128);
    settings.found = true;
    break;
  }
  return settings;
}

std::string LocateConfiguration(const std::string& hive_path) {
  RegistrySettings registry(hive_path);
  registry.SetRoot(static_cast<std::uint32_t>(RegistryRoot::CurrentUser));
  registry.OpenKey(kStationKey, true);
  const std::string data_dir = registry.ReadText(kDataDirValue, "");
  return data_dir + kConfigurationFileName;
}

std::string CheckConfiguration(const std::string& config_path, SessionLog& log, Prompter& prompter,
                               const InstallationSettings& installation) {
  if (!profile::IsReadable(config_path)) {
    prompter.ShowMessage(
        "Unable to locate the Orvan Detector configuration file.  A new default one will be created.",
        "Kestrane Orvan Detector", Prompter::Icon::Error);
    profile::WriteString(config_path, kConfigurationSection, kBindToIPAddressKey, kDefaultBindAddress);
    if (installation.found && !installation.default_server_entry.empty()) {
      profile::WriteString(config_path, kConfigurationSection, kServerCountKey, "1");
      profile::WriteString(config_path, kConfigurationSection, NumberedKey(kServerEntryKey, 0),
                           installation.default_server_entry);
      profile::WriteString(config_path, kConfigurationSection, NumberedKey(kServerPasswordKey, 0),
                           installation.default_server_password);
    } else {
      // Without the installation's defaults there is no central processor to name.
      log.AppendLine("Installation settings not found; no default central processor configured.");
      profile::WriteString(config_path, kConfigurationSection, kServerCountKey, "0");
    }
  }

  std::string bind = profile::GetString(config_path, kConfigurationSection, kBindToIPAddressKey, "", kShortValue);
  if (bind.empty()) {
    log.AppendLine("Interface to bind to wasn't found, setting to localhost.");
    profile::WriteString(config_path, kConfigurationSection, kBindToIPAddressKey, kDefaultBindAddress);
    bind = profile::GetString(config_path, kConfigurationSection, kBindToIPAddressKey, "", kShortValue);
  }

  const std::string count = profile::GetString(config_path, kConfigurationSection, kServerCountKey, "", kShortValue);
  if (count.empty()) profile::WriteString(config_path, kConfigurationSection, kServerCountKey, "0");
  return bind;
}

std::size_t ReadMaxDisplayClients(const std::string& config_path, std::size_t fallback) {
  const int value = profile::GetInt(config_path, kConfigurationSection, kMaxDisplayClientsKey, 0);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace orvan
