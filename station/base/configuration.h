#pragma once

#include <cstddef>
#include <string>

#include "station/base/front_end.h"

namespace orvan {

inline constexpr char kStationKey[] = "Software\\Kestrane Corp\\Orvan\\Orvanwatch";
inline constexpr char kDataDirValue[] = "DataDir";
inline constexpr char kConfigurationFileName[] = "orvan.ini";
inline constexpr char kConfigurationSection[] = "ORVAN";
inline constexpr char kBindToIPAddressKey[] = "BindToIPAddress";
inline constexpr char kServerCountKey[] = "ServerCount";
inline constexpr char kServerEntryKey[] = "ServerEntry";
inline constexpr char kServerPasswordKey[] = "ServerPassword";
inline constexpr char kDefaultBindAddress[] = "localhost";
// How many display clients are served at once; not written unless the
// operator sets it.
inline constexpr char kMaxDisplayClientsKey[] = "MaxDisplayClients";

// The defaults of a new configuration file that each installation chooses:
// the default central processor's entry (host:9734) and the network password.
// They come from an installation file, never from code.
struct InstallationSettings {
  std::string default_server_entry;
  std::string default_server_password;
  bool found = false;
};

// Looks for installation.ini, section [Installation], keys
// DefaultServerEntry and DefaultServerPassword, in
// $XDG_CONFIG_HOME/orvan/, /etc/orvan/, then beside the program
// (<dir>/installation.ini and <dir>/../share/orvan/installation.ini).
InstallationSettings LoadInstallationSettings(const std::string& program_dir);

// The configuration file path: the registry's DataDir followed directly by
// "orvan.ini" (DataDir is expected to end with a slash). An empty DataDir
// gives the bare name, which the profile layer places in the user's
// configuration folder.
std::string LocateConfiguration(const std::string& hive_path);

// Makes sure the configuration file holds a bind address and a server count,
// writing the defaults of a new file when it cannot be read, and returns the
// bind address.
std::string CheckConfiguration(const std::string& config_path, SessionLog& log, Prompter& prompter,
                               const InstallationSettings& installation);

// MaxDisplayClients from the configuration file: the fallback when it is
// missing, not a number or not positive.
std::size_t ReadMaxDisplayClients(const std::string& config_path, std::size_t fallback);

// "%s%d": ServerEntry0, ServerPassword3, ...
std::string NumberedKey(const char* base, int n);

}  // namespace orvan
