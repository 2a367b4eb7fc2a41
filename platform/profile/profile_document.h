#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvan::profile {

// A profile file held as its lines, so that a change touches one line and
// keeps every other line (comments, blank lines, unknown sections, damaged
// lines) exactly as it was.
class ProfileDocument {
 public:
  // Any bytes are accepted; lines that are neither a section header nor a key
  // are kept and otherwise ignored.
  static ProfileDocument Parse(std::string_view text);

  // The value of the first matching key (names without case, blanks trimmed,
  // one pair of surrounding double quotes removed); nullopt when missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // Replaces the first matching key line in place, else adds the key after the
  // last key of the first matching section, else appends the section at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string Text() const;

 private:
  struct LineRef {
    std::size_t index;
    std::string key;  // as written in the file, trimmed
  };
  std::optional<LineRef> FindKeyLine(std::string_view section, std::string_view key) const;
  std::string NewLine(std::string text) const;

  std::vector<std::string> lines_;  // without the '\n'; a '\r' before it is kept
  bool crlf_ = false;
};

// Whether names and values can be written without changing the structure of
// the file (no line breaks or NULs; no ']' in a section name; no '=' in a key
// and no key that would read as a comment or section header).
bool IsWritableSection(std::string_view section);
bool IsWritableKey(std::string_view key);
bool IsWritableValue(std::string_view value);

}  // namespace orvan::profile
