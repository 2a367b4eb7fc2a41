#include "station/uplink/server_list.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/profile/config_files.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_document.h"
#include "station/base/atoi.h"

namespace orvan {
namespace {

constexpr const char* kSection = "ORVAN";
constexpr const char* kServerCount = "ServerCount";
constexpr std::size_t kCountBuffer = 64;
constexpr std::size_t kEntryBuffer = 128;
// A hand-edited count beyond this is not believed when the file is changed.
constexpr int kMaxPairsKept = 256;

std::string EntryKey(int n) { return "ServerEntry" + std::to_string(n); }
std::string PasswordKey(int n) { return "ServerPassword" + std::to_string(n); }

// The file as a document; an empty one when there is no file, nothing when it
// exists but cannot be read, so that a change never replaces a file it could
// not see.
std::optional<profile::ProfileDocument> LoadDocument(const std::string& path) {
  std::string text;
  switch (ReadWholeFile(path, &text)) {
    case FileRead::Read:
      return profile::ProfileDocument::Parse(text);
    case FileRead::Missing:
      return profile::ProfileDocument{};
    case FileRead::Failed:
      break;
  }
  return std::nullopt;
}

int ServerCountOf(const profile::ProfileDocument& document) {
  return std::max(0, AtoiSaturating(document.Find(kSection, kServerCount).value_or("")));
}

// The pairs ServerCount counts, as far as the file holds them: a count larger
// than the pairs written (hand-edited, or damaged) yields only up to the last
// pair that has a key, so a rewrite never invents empty pairs. A gap below
// that pair stays an empty pair, as the station reads it.
std::vector<ConfiguredServer> CountedPairs(const profile::ProfileDocument& document) {
  const int count = std::min(ServerCountOf(document), kMaxPairsKept);
  std::vector<ConfiguredServer> pairs;
  std::size_t written = 0;
  for (int n = 0; n < count; ++n) {
    const std::optional<std::string> entry = document.Find(kSection, EntryKey(n));
    const std::optional<std::string> password = document.Find(kSection, PasswordKey(n));
    pairs.push_back(ConfiguredServer{entry.value_or(""), password.value_or("")});
    if (entry || password) written = pairs.size();
  }
  pairs.resize(written);
  return pairs;
}

// What a line of a profile file names, by the profile layer's rules: a
// section header, a key, or neither.
struct LineName {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view name;
};

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

LineName NameOf(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = TrimBlanks(line);
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[') {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return {};
    return {LineName::Section, TrimBlanks(line.substr(1, close - 1))};
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view key = TrimBlanks(line.substr(0, equals));
  if (key.empty()) return {};
  return {LineName::Key, key};
}

// The text without every line of the section that holds one of the keys
// (names without regard to case, as the profile layer compares them).
std::string WithoutKeys(std::string_view text, std::string_view section, const std::vector<std::string>& keys) {
  std::string kept;
  bool in_section = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    const LineName named = NameOf(line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
    bool drop = false;
    if (named.kind == LineName::Section) {
      in_section = EqualsIgnoringCase(named.name, section);
    } else if (in_section && named.kind == LineName::Key) {
      drop = std::any_of(keys.begin(), keys.end(),
                         [&](const std::string& key) { return EqualsIgnoringCase(named.name, key); });
    }
    if (!drop) kept.append(line);
    start = end;
  }
  return kept;
}

bool AllWritable(const ServerEntry& entry, const std::string& password) {
  return profile::IsWritableValue(JoinServerEntry(entry)) && profile::IsWritableValue(password);
}

}  // namespace

bool SameServer(const ServerEntry& a, const ServerEntry& b) {
  return EqualsIgnoringCase(a.host, b.host) && AtoiSaturating(a.port_text) == AtoiSaturating(b.port_text);
}

std::vector<ConfiguredServer> ServerList::ReadForStart() const {
  std::lock_guard<std::mutex> guard(config_lock_);
  const int count = AtoiSaturating(profile::GetString(config_path_, kSection, kServerCount, "", kCountBuffer));
  std::vector<ConfiguredServer> servers;
  for (int n = 0; n < std::min(count, kMaxCentralProcessors); ++n) {
    servers.push_back(ConfiguredServer{profile::GetString(config_path_, kSection, EntryKey(n), "", kEntryBuffer),
                                       profile::GetString(config_path_, kSection, PasswordKey(n), "", kEntryBuffer)});
  }
  return servers;
}

AddServerResult ServerList::Add(const ServerEntry& entry, const std::string& password) {
  std::lock_guard<std::mutex> guard(config_lock_);
  if (!AllWritable(entry, password)) return AddServerResult::WriteFailed;
  const std::string path = profile::ResolvePath(config_path_);
  std::optional<profile::ProfileDocument> document = LoadDocument(path);
  if (!document) return AddServerResult::WriteFailed;
  for (const ConfiguredServer& pair : CountedPairs(*document)) {
    if (SameServer(SplitServerEntry(pair.entry), entry)) return AddServerResult::AlreadyConfigured;
  }
  const int count = ServerCountOf(*document);
  if (count >= kMaxCentralProcessors) return AddServerResult::Full;
  document->Set(kSection, EntryKey(count), JoinServerEntry(entry));
  document->Set(kSection, PasswordKey(count), password);
  document->Set(kSection, kServerCount, std::to_string(count + 1));
  return WriteFileAtomically(path, document->Text()) ? AddServerResult::Added : AddServerResult::WriteFailed;
}

RemoveServerResult ServerList::Remove(const ServerEntry& entry, const std::string& password) {
  std::lock_guard<std::mutex> guard(config_lock_);
  const std::string path = profile::ResolvePath(config_path_);
  std::optional<profile::ProfileDocument> document = LoadDocument(path);
  if (!document) return RemoveServerResult::WriteFailed;
  std::vector<ConfiguredServer> pairs = CountedPairs(*document);
  const auto match = std::find_if(pairs.begin(), pairs.end(), [&](const ConfiguredServer& pair) {
    return SameServer(SplitServerEntry(pair.entry), entry) && EqualsIgnoringCase(pair.password, password);
  });
  if (match == pairs.end()) return RemoveServerResult::NotConfigured;

  // The pairs after the removed one move down a place; the last place's keys
  // go, so the file holds exactly the pairs it counts.
  const int old_size = static_cast<int>(pairs.size());
  const int removed = static_cast<int>(match - pairs.begin());
  pairs.erase(match);
  document->Set(kSection, kServerCount, std::to_string(pairs.size()));
  for (int n = removed; n < old_size - 1; ++n) {
    document->Set(kSection, EntryKey(n), pairs[static_cast<std::size_t>(n)].entry);
    document->Set(kSection, PasswordKey(n), pairs[static_cast<std::size_t>(n)].password);
  }
  const std::string text =
      WithoutKeys(document->Text(), kSection, {EntryKey(old_size - 1), PasswordKey(old_size - 1)});
  return WriteFileAtomically(path, text) ? RemoveServerResult::Removed : RemoveServerResult::WriteFailed;
}

}  // namespace orvan
