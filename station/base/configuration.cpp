/*
 * Finds, checks and reads the station's installation and configuration settings. Installation
 * defaults come from the first readable file among a few candidate paths. The registry hive gives
 * the data directory that locates the configuration file. CheckConfiguration removes stale
 * temporary files, creates a missing file with a bind address and server entries, fills in keys
 * absent from an existing file, and returns the address display clients bind to. Problems come
 * back as sentences to log or show, not as exceptions.
 */
#include "station/base/configuration.h"

#include <cstdlib>
#include <filesystem>

#include "platform/profile/config_files.h"
#include "platform/profile/profile.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/registry_settings.h"

namespace orvan {
namespace {

// The read length for the bind address and server count values.
constexpr std::size_t kShortValue = 64;  // 63 characters and the terminator
constexpr char kInstallationFile[] = "installation.ini";
constexpr char kInstallationSection[] = "Installation";

// Words a value count for the damaged-hive message; 3 gives "the 3 values that could be read are
// in use".
std::string ReadValues(std::size_t values) {
  if (values == 0) return "nothing in it could be read";
  if (values == 1) return "the 1 value that could be read is in use";
  return "the " + std::to_string(values) + " values that could be read are in use";
}

std::string RemovedTemporaryFiles(int count, const std::string& beside) {
  return "Removed " + std::to_string(count) + (count == 1 ? " temporary file" : " temporary files") +
         " left beside " + beside + " by an earlier run.";
}

}  // namespace

// The base name with the decimal number appended; base "X" and 0 give "X0".
std::string NumberedKey(const char* base, int n) { return std::string(base) + std::to_string(n); }

InstallationSettings LoadInstallationSettings(const std::string& program_dir, std::string* unreadable_path) {
  // Candidates are tried in this order, and the first readable one wins.
  std::vector<std::string> candidates = {profile::ResolvePath(kInstallationFile),
                                         std::string("/etc/orvan/") + kInstallationFile};
  if (!program_dir.empty()) {
    candidates.push_back(program_dir + "/" + kInstallationFile);
    candidates.push_back(program_dir + "/../etc/orvan/" + kInstallationFile);
  }
  InstallationSettings settings;
  for (const auto& path : candidates) {
    // A path that does not exist is skipped. A path that exists but cannot be read stops the
    // search with found left false, so a file further down the list never hides it. A dangling
    // symlink is not not_found, so it counts as unreadable.
    if (!profile::IsReadable(path)) {
      std::error_code ignored;
      if (std::filesystem::symlink_status(path, ignored).type() == std::filesystem::file_type::not_found) continue;
      // unreadable_path may be null when the caller does not want the path.
      if (unreadable_path != nullptr) *unreadable_path = path;
      break;
    }
    settings.default_server_entry = profile::GetString(path, kInstallationSection, "DefaultServerEntry", "", 128);
    settings.default_server_password =
        profile::GetString(path, kInstallationSection, "DefaultServerPassword", "", 128);
    settings.found = true;
    break;
  }
  return settings;
}

std::string ReadStatusAddress(const std::string& config_path) {
  return profile::GetString(config_path, kConfigurationSection, kStatusAddressKey, kDefaultStatusAddress, 128);
}

std::string LocateConfiguration(const std::string& hive_path) {
  RegistrySettings registry(hive_path);
  registry.SetRoot(static_cast<std::uint32_t>(RegistryRoot::CurrentUser));
  registry.OpenKey(kStationKey, true);
  const std::string data_dir = registry.ReadText(kDataDirValue, "");
  // The stored directory and the file name are joined as they are, with no separator added between
  // them.
  return data_dir + kConfigurationFileName;
}

std::vector<std::string> CheckRegistryFile(const std::string& hive_path) {
  const HiveCheck check = HiveFile(hive_path).Check();
  std::vector<std::string> lines;
  // The removal of leftovers is reported before any line about the hive's state.
  if (check.stale_temporary_files > 0) lines.push_back(RemovedTemporaryFiles(check.stale_temporary_files, hive_path));
  switch (check.state) {
    // A sound or missing hive adds no line of its own.
    case HiveCheck::State::Sound:
    case HiveCheck::State::Missing:
      break;
    case HiveCheck::State::Damaged:
      lines.push_back("The registry file " + hive_path + " could not be read whole (" + check.problem + "); " +
                      (check.kept_as.empty() ? "it could not be kept aside and is left as it is"
                                             : "it is kept as " + check.kept_as) +
                      "; " + ReadValues(check.values) + ".");
      break;
    case HiveCheck::State::Unreadable:
      lines.push_back("The registry file " + hive_path + " cannot be read (" + check.problem +
                      "); it is left as it is and the station runs on its defaults.");
      break;
  }
  return lines;
}

std::string CheckConfiguration(const std::string& config_path, SessionLog& log, Prompter& prompter,
                               const InstallationSettings& installation) {
  const std::string path = profile::ResolvePath(config_path);
  // The station is the file's only writer and has not written yet: a
  // temporary file beside it can only be a killed writer's leftover.
  if (const int removed = RemoveStaleTemporaryFiles(path); removed > 0) {
    // Runs before any write below, so this call cannot remove a temporary file this run is using.
    log.AppendLine(RemovedTemporaryFiles(removed, path));
  }

  // Every failed write is told once; the reads below then show what is there.
  bool failure_told = false;
  // Returns at once on success. Only the first failure is logged; later failures are silent.
  auto write = [&](const std::string& key, const std::string& value) {
    if (profile::WriteString(config_path, kConfigurationSection, key, value) || failure_told) return;
    failure_told = true;
    log.AppendLine("Unable to write the configuration file " + path + ": " + profile::LastWriteProblem() + ".");
  };

  std::string why;
  // The check and the writes use config_path as given, while the messages show the resolved path.
  switch (profile::CheckFile(config_path, &why)) {
    case profile::FileState::Readable:
      break;
    case profile::FileState::Unreadable:
      // The file is there: nothing new is written over it, and the station
      // runs on what a new file would say about the display listener.
      prompter.ShowMessage("Unable to read the Orvan Detector configuration file " + path + ": " + why +
                               ".  It is kept as it is; no central processor is configured until it can be read.",
                           "Kestrane Orvan Detector", Prompter::Icon::Error);
      log.AppendLine("Unable to read the configuration file " + path + " (" + why +
                     "); it is kept as it is. Display clients are served on " + kDefaultBindAddress + ".");
      // Returns before the reads below, so nothing is written over the unreadable file.
      return kDefaultBindAddress;
    case profile::FileState::Missing:
      prompter.ShowMessage(
          "Unable to locate the Orvan Detector configuration file.  A new default one will be created.",
          "Kestrane Orvan Detector", Prompter::Icon::Error);
      write(kBindToIPAddressKey, kDefaultBindAddress);
      // Needs both a found installation file and a non-empty entry. The password is written even
      // when it is empty.
      if (installation.found && !installation.default_server_entry.empty()) {
        write(kServerCountKey, "1");
        write(NumberedKey(kServerEntryKey, 0), installation.default_server_entry);
        write(NumberedKey(kServerPasswordKey, 0), installation.default_server_password);
      } else {
        // Without the installation's defaults there is no central processor to name.
        log.AppendLine("Installation settings not found; no default central processor configured.");
        write(kServerCountKey, "0");
      }
      break;
  }

  // Runs both after creation and for a readable file. An empty value triggers one write and a
  // re-read; if that write fails, bind stays empty and is returned empty.
  std::string bind = profile::GetString(config_path, kConfigurationSection, kBindToIPAddressKey, "", kShortValue);
  if (bind.empty()) {
    log.AppendLine("Interface to bind to wasn't found, setting to localhost.");
    write(kBindToIPAddressKey, kDefaultBindAddress);
    bind = profile::GetString(config_path, kConfigurationSection, kBindToIPAddressKey, "", kShortValue);
  }

  const std::string count = profile::GetString(config_path, kConfigurationSection, kServerCountKey, "", kShortValue);
  // The server count is only supplied when absent; a present value is not checked here.
  if (count.empty()) write(kServerCountKey, "0");
  return bind;
}

std::size_t ReadMaxDisplayClients(const std::string& config_path, std::size_t fallback) {
  // A missing, zero or negative value yields the fallback.
  const int value = profile::GetInt(config_path, kConfigurationSection, kMaxDisplayClientsKey, 0);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace orvan
