/*
 * RegistrySettings keeps a root and a key path below it, and reaches the hive file anew on every
 * call: reads load the whole hive through HiveFile and look up the full key path, while key
 * creation and writes go through HiveFile::Update with an edit callback that says whether the hive
 * changed. OpenKey must succeed before values are read or written under a key; with an empty key
 * path, queries and writes address the root key itself. Every open, query and write records its
 * outcome in last_error_, which is how callers tell a missing value from an unreadable file.
 */
#include "platform/registry/registry_settings.h"

#include <optional>
#include <utility>

#include "platform/profile/config_files.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/hive_format.h"

namespace orvan {
namespace {

// What RegQueryValueExA would hand a 255-byte buffer: at most 254 characters.
constexpr std::size_t kTextBufferSize = 255;
// The size of every number WriteNumber stores, and the most ReadNumber accepts.
constexpr std::size_t kNumberSize = 4;

// The string_view with an explicit length of 3 is what puts the NUL into the searched set; a bare
// "\r\n\0" would end at the NUL and look only for CR and LF.
bool IsStorableName(const std::string& name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

std::string DefaultHivePath() { return ConfigFolder() + "/registry.reg"; }

RegistrySettings::RegistrySettings() : RegistrySettings(DefaultHivePath()) {}

RegistrySettings::RegistrySettings(std::string hive_path) : hive_path_(std::move(hive_path)) {}

RegistrySettings::~RegistrySettings() { Close(); }

// Only roots that RootName knows are taken, which keeps the dereference of RootName(root_) in
// FullKeyPath valid.
bool RegistrySettings::SetRoot(std::uint32_t root) {
  if (!RootName(root)) return false;
  root_ = root;
  return true;
}

// With an empty key path the result is the root name alone; "Software\Orvan" gives the root name,
// a backslash, then "Software\Orvan".
std::string RegistrySettings::FullKeyPath(const std::string& key_path) const {
  std::string path(*RootName(root_));
  if (!key_path.empty()) path += "\\" + key_path;
  return path;
}

bool RegistrySettings::OpenKey(const std::string& path, bool create) {
  if (path.empty()) {
    key_path_.clear();
    return true;
  }
  // A path that normalizes to nothing is refused too, so an empty key path can only come from the
  // explicit empty-path case above.
  const std::optional<std::string> normalized = NormalizeKeyPath(path);
  if (!normalized || normalized->empty()) {
    last_error_ = kErrorBadPathname;
    return false;
  }
  const std::string full = FullKeyPath(*normalized);
  const HiveFile hive_file(hive_path_);
  // The edit returns Unchanged when the key already exists; any result other than Done is reported
  // as access denied.
  if (create) {
    const HiveFile::UpdateResult result = hive_file.Update([&full](Hive& hive) {
      if (hive.KeyExists(full)) return HiveFile::Edit::Unchanged;
      hive.AddKey(full);
      return HiveFile::Edit::Changed;
    });
    if (result != HiveFile::UpdateResult::Done) {
      last_error_ = kErrorAccessDenied;
      return false;
    }
  } else {
    // Without create the file is only read: a file that cannot be loaded counts as access denied,
    // and a missing key as file not found.
    Hive hive;
    if (!hive_file.Load(&hive)) {
      last_error_ = kErrorAccessDenied;
      return false;
    }
    if (!hive.KeyExists(full)) {
      last_error_ = kErrorFileNotFound;
      return false;
    }
  }
  last_error_ = kErrorSuccess;
  // key_path_ changes only on success, so a failed open leaves the previous key in use.
  key_path_ = *normalized;
  return true;
}

// Each query reloads the file and so sees writes made since the last call; a missing key and a
// missing value both give kErrorFileNotFound.
std::optional<RegistryValue> RegistrySettings::QueryValue(const std::string& name) {
  Hive hive;
  if (!HiveFile(hive_path_).Load(&hive)) {
    last_error_ = kErrorAccessDenied;
    return std::nullopt;
  }
  const std::string full = FullKeyPath(key_path_);
  const RegistryKey* key = hive.FindKey(full);
  const RegistryValue* value = key != nullptr ? FindValue(*key, name) : nullptr;
  if (value == nullptr) {
    last_error_ = kErrorFileNotFound;
    return std::nullopt;
  }
  last_error_ = kErrorSuccess;
  return *value;
}

std::uint32_t RegistrySettings::ValueType(const std::string& name) {
  const std::optional<RegistryValue> value = QueryValue(name);
  // A stored value of type 0 cannot be told apart from a failure here; only last_error() separates
  // them.
  return value ? value->type : 0;
}

std::string RegistrySettings::ReadText(const std::string& name, const std::string& default_text) {
  const std::optional<RegistryValue> value = QueryValue(name);
  if (!value) return default_text;
  if (value->type != static_cast<std::uint32_t>(RegistryType::Sz) &&
      value->type != static_cast<std::uint32_t>(RegistryType::ExpandSz)) {
    return default_text;
  }
  // Text ends at the first NUL. A 255-byte value holding 254 characters and its terminator is
  // read, while a 256-byte value, or 255 characters with no NUL, gives kErrorMoreData and the
  // default.
  std::string text = value->data.substr(0, value->data.find('\0'));
  // A value that does not fit the buffer with its terminator is not read.
  if (value->data.size() > kTextBufferSize || text.size() >= kTextBufferSize) {
    last_error_ = kErrorMoreData;
    return default_text;
  }
  return text;
}

std::uint32_t RegistrySettings::ReadNumber(const std::string& name, std::uint32_t default_value) {
  const std::optional<RegistryValue> value = QueryValue(name);
  if (!value) return default_value;
  // The type is not checked, so text or binary values of up to four bytes are read as numbers too.
  if (value->data.size() > kNumberSize) {
    last_error_ = kErrorMoreData;
    return default_value;
  }
  std::uint32_t number = 0;
  // Bytes are taken from last to first, so data[0] lands in the lowest byte: 0a 00 00 00 gives 10,
  // 34 12 gives 0x1234, and empty data gives 0.
  for (std::size_t i = value->data.size(); i-- > 0;) {
    number = number << 8 | static_cast<unsigned char>(value->data[i]);
  }
  return number;
}

bool RegistrySettings::WriteNumber(const std::string& name, std::uint32_t value) {
  if (!IsStorableName(name)) {
    last_error_ = kErrorInvalidParameter;
    return false;
  }
  RegistryValue stored{name, static_cast<std::uint32_t>(RegistryType::Binary), std::string(kNumberSize, '\0')};
  // Little-endian: 10 is stored as 0a 00 00 00, the layout ReadNumber reads back.
  for (std::size_t i = 0; i < kNumberSize; ++i) stored.data[i] = static_cast<char>(value >> (8 * i) & 0xff);

  const std::string full = FullKeyPath(key_path_);
  // Every write reaches the disk with fsync, so lazy write off needs nothing more.
  const HiveFile::UpdateResult result = HiveFile(hive_path_).Update([&](Hive& hive) {
    // A write never creates a key: the key must exist, opened with create or already present, or
    // the result is file not found.
    if (!hive.KeyExists(full)) return HiveFile::Edit::Refused;
    RegistryKey& key = hive.AddKey(full);
    // StoreValue's result picks between Changed and Unchanged.
    return StoreValue(key, std::move(stored)) ? HiveFile::Edit::Changed : HiveFile::Edit::Unchanged;
  });
  switch (result) {
    case HiveFile::UpdateResult::Done:
      last_error_ = kErrorSuccess;
      return true;
    case HiveFile::UpdateResult::Refused:
      last_error_ = kErrorFileNotFound;
      return false;
    // Failed leaves the switch and falls through to access denied below.
    case HiveFile::UpdateResult::Failed:
      break;
  }
  last_error_ = kErrorAccessDenied;
  return false;
}

// hive_path_ and last_error_ stay as they are; since nothing stays open, the destructor has only
// this reset to do.
void RegistrySettings::Close() {
  key_path_.clear();
  root_ = static_cast<std::uint32_t>(RegistryRoot::CurrentUser);
  lazy_write_ = true;
}

}  // namespace orvan
