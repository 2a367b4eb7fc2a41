#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvan {

// One registry value as the ANSI calls see it: REG_SZ and REG_EXPAND_SZ data
// is narrow text with its terminating NUL, REG_DWORD four little-endian bytes,
// anything else the raw bytes.
struct RegistryValue {
  std::string name;  // empty for the key's default value
  std::uint32_t type = 0;
  std::string data;
};

// One key: its full path with the root's name first
// ("HKEY_CURRENT_USER\Software\...") and its values in file order.
struct RegistryKey {
  std::string path;
  std::vector<RegistryValue> values;
};

// The keys of a hive file in file order. Key and value names compare without
// case, as on Windows.
class Hive {
 public:
  // A key exists when it is listed or when a listed key lies below it; the
  // root keys always exist.
  bool KeyExists(std::string_view path) const;
  RegistryKey* FindKey(std::string_view path);
  const RegistryKey* FindKey(std::string_view path) const;
  // The listed key, added at the end when missing.
  RegistryKey& AddKey(std::string_view path);

  const std::vector<RegistryKey>& keys() const { return keys_; }

 private:
  std::vector<RegistryKey> keys_;
};

const RegistryValue* FindValue(const RegistryKey& key, std::string_view name);
// Replaces the value of that name or adds it at the end; false when the value
// was already stored exactly so.
bool StoreValue(RegistryKey& key, RegistryValue value);

bool SameRegistryName(std::string_view a, std::string_view b);

// "HKEY_CURRENT_USER" and the other root names; nullopt for any other handle.
std::optional<std::string_view> RootName(std::uint32_t root);
// The canonical root name for a name in any case; nullopt when it is none.
std::optional<std::string_view> CanonicalRootName(std::string_view name);

}  // namespace orvan
