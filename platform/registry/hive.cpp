/*
 * Holds registry keys in a vector that is searched linearly, with names matched by folding ASCII
 * letters only. Root handles and root names map through one four-entry table. Each key path keeps
 * its root name as its first component. AddKey and StoreValue append at the end or update in
 * place, so file order is kept.
 */
#include "platform/registry/hive.h"

#include <array>
#include <utility>

#include "platform/registry/registry_settings.h"

namespace orvan {
namespace {

struct RootEntry {
  RegistryRoot root;
  std::string_view name;
};

constexpr std::array<RootEntry, 4> kRoots = {{
    {RegistryRoot::ClassesRoot, "HKEY_CLASSES_ROOT"},
    {RegistryRoot::CurrentUser, "HKEY_CURRENT_USER"},
    {RegistryRoot::LocalMachine, "HKEY_LOCAL_MACHINE"},
    {RegistryRoot::Users, "HKEY_USERS"},
}};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Lengths must match first; after that only ASCII letters fold, and every other byte must be
// equal.
bool SameRegistryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> RootName(std::uint32_t root) {
  for (const RootEntry& entry : kRoots) {
    if (static_cast<std::uint32_t>(entry.root) == root) return entry.name;
  }
  return std::nullopt;
}

// Returns the table's spelling, so 'hkey_users' becomes 'HKEY_USERS'.
std::optional<std::string_view> CanonicalRootName(std::string_view name) {
  for (const RootEntry& entry : kRoots) {
    if (SameRegistryName(entry.name, name)) return entry.name;
  }
  return std::nullopt;
}

// Matches path as a prefix that ends at a backslash. With 'HKEY_CURRENT_USER\Software\A' listed,
// 'hkey_current_user\software' exists, but 'HKEY_CURRENT_USER\Soft' does not, because the next
// character is 'w'. A root counts only when path is a bare root name.
bool Hive::KeyExists(std::string_view path) const {
  if (CanonicalRootName(path)) return true;
  for (const RegistryKey& key : keys_) {
    if (key.path.size() < path.size()) continue;
    if (!SameRegistryName(std::string_view(key.path).substr(0, path.size()), path)) continue;
    if (key.path.size() == path.size() || key.path[path.size()] == '\\') return true;
  }
  return false;
}

RegistryKey* Hive::FindKey(std::string_view path) {
  for (RegistryKey& key : keys_) {
    if (SameRegistryName(key.path, path)) return &key;
  }
  return nullptr;
}

const RegistryKey* Hive::FindKey(std::string_view path) const {
  for (const RegistryKey& key : keys_) {
    if (SameRegistryName(key.path, path)) return &key;
  }
  return nullptr;
}

// The returned reference points into keys_, so it is invalidated by the next key added.
RegistryKey& Hive::AddKey(std::string_view path) {
  if (RegistryKey* key = FindKey(path)) return *key;
  keys_.push_back(RegistryKey{std::string(path), {}});
  return keys_.back();
}

const RegistryValue* FindValue(const RegistryKey& key, std::string_view name) {
  for (const RegistryValue& value : key.values) {
    if (SameRegistryName(value.name, name)) return &value;
  }
  return nullptr;
}

// On a replace the stored name keeps its spelling; only the type and the data change.
bool StoreValue(RegistryKey& key, RegistryValue value) {
  for (RegistryValue& stored : key.values) {
    if (!SameRegistryName(stored.name, value.name)) continue;
    if (stored.type == value.type && stored.data == value.data) return false;
    stored.type = value.type;
    stored.data = std::move(value.data);
    return true;
  }
  key.values.push_back(std::move(value));
  return true;
}

}  // namespace orvan
