#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
inline constexpr char kStatusAddressKey[] = "StatusAddress";
inline constexpr char kDefaultStatusAddress[] = "127.0.0.1:9780";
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
// (<dir>/installation.ini in the build tree, <dir>/../etc/orvan/installation.ini
// for an installation under another prefix than /usr).
// A file that is there but cannot be read (no rights, a folder, a dangling
// link) stops the search, so that no other file stands in silently; its path
// goes to unreadable_path when given.
InstallationSettings LoadInstallationSettings(const std::string& program_dir,
                                              std::string* unreadable_path = nullptr);

// The configuration file path: the registry's DataDir followed directly by
// "orvan.ini" (DataDir is expected to end with a slash). An empty DataDir
// gives the bare name, which the profile layer places in the user's
// configuration folder.
std::string LocateConfiguration(const std::string& hive_path);

// Start-up care of the registry file: temporary files a killed writer left are
// removed, and a file that cannot be read whole is kept aside while what could
// be read stays in use. The Session Log lines that tell the operator so.
std::vector<std::string> CheckRegistryFile(const std::string& hive_path);

// Makes sure the configuration file holds a bind address and a server count,
// writing the defaults of a new file when there is none, and returns the bind
// address. A file that is there but cannot be read is left as it is (the
// operator is told why) and "localhost" is returned. A failed write is logged;
// the bind address then stays empty when the file lacks it.
std::string CheckConfiguration(const std::string& config_path, SessionLog& log, Prompter& prompter,
                               const InstallationSettings& installation);

// Where the status page listens, "host:port": StatusAddress of [ORVAN], the
// default when the key is missing, empty when the operator turned it off.
std::string ReadStatusAddress(const std::string& config_path);
// MaxDisplayClients from the configuration file: the fallback when it is
// missing, not a number or not positive.
std::size_t ReadMaxDisplayClients(const std::string& config_path, std::size_t fallback);

// "%s%d": ServerEntry0, ServerPassword3, ...
std::string NumberedKey(const char* base, int n);

}  // namespace orvan
