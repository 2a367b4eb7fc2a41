/*
 * Keeps a profile (INI-style) file as a vector of raw lines and works out what each line means
 * again on every lookup, so no parsed state can drift from the text. Parse splits on '\n' only,
 * keeps any '\r', and lets the first line decide whether new lines get one. Find and Set both go
 * through FindKeyLine, which walks headers and keys with names compared without ASCII case. Set
 * rewrites or inserts single lines, and Text joins them back with '\n'. Set writes names and
 * values as given; the IsWritable checks are what keep a name or value from adding or breaking
 * lines.
 */
#include "platform/profile/profile_document.h"

#include <cstddef>

namespace orvan::profile {
namespace {

constexpr std::string_view kBlanks = " \t";

// Only spaces and tabs count as blanks; an empty or all-blank input such as " \t " gives an empty
// view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Folds only A to Z, so names that differ in any other byte never match.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Drops the one trailing '\r' that Parse leaves on CRLF lines, so a line is classified the same
// way under either line ending.
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What one line of a profile file is.
struct LineKind {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

// The '\r' goes before trimming, so '  Name = "x y"\r' yields key Name and value "x y" with its
// quotes still on. Lines starting with ';' are comments, text after a header's first ']' is
// ignored, and only the first '=' splits a key line, so 'a=b=c' gives key a and value b=c.
LineKind Classify(std::string_view raw) {
  const std::string_view line = Trim(WithoutCarriageReturn(raw));
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[') {
    const std::size_t close = line.find(']');
    // A header without its bracket is damaged: ignored, it opens no section.
    if (close == std::string_view::npos) return {};
    return {LineKind::Section, Trim(line.substr(1, close - 1)), {}};
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view key = Trim(line.substr(0, equals));
  // A line such as '=x' has no key and stays an unknown line.
  if (key.empty()) return {};
  return {LineKind::Key, key, Trim(line.substr(equals + 1))};
}

// Removes one pair, and only when both ends are quotes: '""x""' gives '"x"', while '"x' stays as
// it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

ProfileDocument ProfileDocument::Parse(std::string_view text) {
  ProfileDocument document;
  // A UTF-8 byte order mark would otherwise stick to the first section name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A final '\n' opens no empty line: 'a\nb\n' gives two lines, and Text puts '\n' after each, so
  // that text comes back unchanged; text without a final newline gains one.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    document.lines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Only the first line decides. With an empty first line, every line that Set writes ends in '\n'
  // alone.
  document.crlf_ = !document.lines_.empty() && !document.lines_.front().empty() &&
                   document.lines_.front().back() == '\r';
  return document;
}

std::optional<ProfileDocument::LineRef> ProfileDocument::FindKeyLine(std::string_view section,
                                                                     std::string_view key) const {
  // Starts false, so keys above the first header are never found; a later header of the same name
  // turns matching on again.
  bool in_section = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineKind line = Classify(lines_[i]);
    if (line.kind == LineKind::Section) {
      in_section = SameName(line.name, section);
    } else if (in_section && line.kind == LineKind::Key && SameName(line.name, key)) {
      // The key goes back spelled as in the file, so Set keeps that spelling.
      return LineRef{i, std::string(line.name)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> ProfileDocument::Find(std::string_view section, std::string_view key) const {
  const std::optional<LineRef> found = FindKeyLine(section, key);
  if (!found) return std::nullopt;
  return std::string(Unquote(Classify(lines_[found->index]).value));
}

std::string ProfileDocument::NewLine(std::string text) const {
  if (crlf_) text.push_back('\r');
  return text;
}

void ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (const std::optional<LineRef> found = FindKeyLine(section, key)) {
    // The whole line becomes key=value: blanks around '=' are dropped and the value is written as
    // given, without quotes.
    lines_[found->index] = NewLine(found->key + "=" + std::string(value));
    return;
  }
  std::string key_line = NewLine(std::string(key) + "=" + std::string(value));

  // The first matching section: insert after its last key, or after its header.
  std::optional<std::size_t> insert_after;
  // insert_after follows each key line of the first matching section, and the next header ends the
  // scan, so blank or comment lines after the last key stay below the new key.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineKind line = Classify(lines_[i]);
    if (line.kind == LineKind::Section) {
      if (insert_after) break;
      if (SameName(line.name, section)) insert_after = i;
    } else if (insert_after && line.kind == LineKind::Key) {
      insert_after = i;
    }
  }
  if (insert_after) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insert_after + 1), std::move(key_line));
    return;
  }

  // A blank line separates an added section from non-blank text above it.
  if (!lines_.empty() && !Trim(WithoutCarriageReturn(lines_.back())).empty()) lines_.push_back(NewLine(""));
  lines_.push_back(NewLine("[" + std::string(section) + "]"));
  lines_.push_back(std::move(key_line));
}

std::string ProfileDocument::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

bool IsWritableSection(std::string_view section) {
  return !section.empty() && !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
  const std::string_view trimmed = Trim(key);
  return !trimmed.empty() && trimmed == key && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         key.front() != ';' && key.front() != '[';
}

bool IsWritableValue(std::string_view value) { return !HasLineBreakOrNul(value); }

}  // namespace orvan::profile
