#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvan {

// Root keys, with their Windows handle values.
enum class RegistryRoot : std::uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
};

// Value types, with their Windows numbers.
enum class RegistryType : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
};

// Windows error codes that last_error() reports.
inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorFileNotFound = 2;    // key or value missing
inline constexpr std::int32_t kErrorAccessDenied = 5;    // the hive cannot be read or written
inline constexpr std::int32_t kErrorInvalidParameter = 87;  // a name the hive cannot hold
inline constexpr std::int32_t kErrorBadPathname = 161;   // a key path with an empty part
inline constexpr std::int32_t kErrorMoreData = 234;      // the value does not fit the reader's buffer

struct RegistryValue;

// The per-user registry hive: $XDG_CONFIG_HOME/orvan/registry.reg (default
// ~/.config/orvan/registry.reg), REGEDIT4 text.
std::string DefaultHivePath();

// The registry access class. Every operation opens and closes the hive file
// itself; nothing stays open between calls.
class RegistrySettings {
 public:
  RegistrySettings();  // the default hive
  explicit RegistrySettings(std::string hive_path);
  virtual ~RegistrySettings();

  // Accepts the four named roots only (by handle value); false and no change otherwise.
  bool SetRoot(std::uint32_t root);
  // An empty path empties the key path and succeeds. With create, creates
  // the key (and its parents) when missing; without, fails when it is missing.
  bool OpenKey(const std::string& path, bool create);
  // The value's type, 0 when the key or value cannot be read.
  std::uint32_t ValueType(const std::string& name);
  // REG_SZ or REG_EXPAND_SZ (as stored, not expanded), at most 254 characters;
  // the default in every other case, a longer value included (it does not fit
  // the 255-byte buffer).
  std::string ReadText(const std::string& name, const std::string& default_text);
  // Four bytes of the value whatever its type (fewer stored bytes are zero
  // extended); the default when the key or value cannot be read or the value
  // holds more than 4 bytes.
  std::uint32_t ReadNumber(const std::string& name, std::uint32_t default_value);
  // Stores the 4 bytes little-endian as REG_BINARY.
  bool WriteNumber(const std::string& name, std::uint32_t value);
  bool WriteFlag(const std::string& name, std::uint32_t value) { return WriteNumber(name, value); }
  // Empties the key path, root back to HKEY_CURRENT_USER, lazy write on.
  void Close();

  void SetLazyWrite(bool lazy) { lazy_write_ = lazy; }
  // The result of the last open, query or write (kErrorSuccess when it worked).
  std::int32_t last_error() const { return last_error_; }
  const std::string& key_path() const { return key_path_; }
  std::uint32_t root() const { return root_; }

 private:
  std::string FullKeyPath(const std::string& key_path) const;
  std::optional<RegistryValue> QueryValue(const std::string& name);

  std::string hive_path_;
  std::int32_t last_error_ = 0;
  std::uint32_t root_ = static_cast<std::uint32_t>(RegistryRoot::CurrentUser);
  bool lazy_write_ = true;
  std::string key_path_;
};

}  // namespace orvan
