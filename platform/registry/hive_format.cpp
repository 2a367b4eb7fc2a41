/*
 * Reads and writes the text registry export format into and out of a Hive. HiveParser::Parse first
 * turns UTF-16 input into UTF-8 and splits it into lines. It then accepts an optional header and
 * reads key headers and value lines, joining hex lists continued with a backslash. Each value is
 * stored into the key opened last, and whatever cannot be read is counted in a HiveReadReport.
 * HiveWriter::Format writes every writable key and value as REGEDIT4, using quoted strings and
 * dword lines where the data allows and hex lists otherwise. The UTF-16 and UTF-8 converters
 * replace malformed sequences with U+FFFD and never fail.
 */
#include "platform/registry/hive_format.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/registry/registry_settings.h"

namespace orvan {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kHeader = "REGEDIT4";
// The later form, UTF-16 text whose hex(2) values are UTF-16 too.
constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
// Bytes per hex line before AppendHexList breaks the list with a backslash continuation, which
// Parse joins back together.
constexpr std::size_t kHexBytesPerLine = 25;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameRegistryName(text.substr(0, prefix.size()), prefix);
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most eight digits, so the result always fits in 32 bits: 'ff' gives 255, while '1ffffffff'
// fails.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return number;
}

// "01,02,ff": two hex digits per byte, blanks allowed around them; an empty
// list is no bytes. A missing or short byte (a cut-off list) fails.
std::optional<std::string> ParseHexList(std::string_view list) {
  std::string bytes;
  if (Trim(list).empty()) return bytes;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = Trim(list.substr(0, comma));
    // Each item needs exactly two digits, so '1' or a trailing comma as in '01,' fails instead of
    // yielding a short list.
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

// A quoted string starting at *pos; \x stands for x. Moves *pos past the
// closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, std::size_t* pos) {
  if (*pos >= line.size() || line[*pos] != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = *pos + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      *pos = i + 1;
      return text;
    }
    if (line[i] == '\\') {
      // A backslash as the last character has nothing to escape and leaves no closing quote, so it
      // fails. For example, '"a\"b"' gives a"b.
      if (++i == line.size()) return std::nullopt;
    }
    text.push_back(line[i]);
  }
  return std::nullopt;
}

// REG_EXPAND_SZ bytes as the file form has them: single-byte text in REGEDIT4,
// UTF-16LE in the later form. Earlier versions of this station wrote UTF-16LE
// under a REGEDIT4 header; that form always holds a NUL before its last byte
// (at least its two-byte terminator), which single-byte text never does.
std::string ExpandableText(std::string bytes, bool utf16_form) {
  // For example, 'abc\0' (size 4, first NUL at index 3) stays single-byte, while 'a\0\0\0' (NUL at
  // index 1) is read as UTF-16LE.
  const bool old_utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0 &&
                         bytes.find('\0') < bytes.size() - 1;
  return utf16_form || old_utf16 ? Utf16LeToUtf8(bytes) : bytes;
}

// Picks the form from the first characters: a quoted string, 'dword:', 'hex:' or 'hex(N):'. The
// prefixes match without case.
std::optional<RegistryValue> ParseValueData(std::string_view data, bool utf16_form) {
  RegistryValue value;
  if (!data.empty() && data.front() == '"') {
    std::size_t pos = 0;
    std::optional<std::string> text = ParseQuoted(data, &pos);
    // Anything other than blanks after the closing quote makes the line unreadable.
    if (!text || !Trim(data.substr(pos)).empty()) return std::nullopt;
    value.type = static_cast<std::uint32_t>(RegistryType::Sz);
    value.data = std::move(*text);
    // The string is stored with its terminating NUL, as RegistryValue holds REG_SZ.
    value.data.push_back('\0');
    return value;
  }
  if (StartsWithNoCase(data, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHexNumber(Trim(data.substr(6)));
    if (!number) return std::nullopt;
    value.type = static_cast<std::uint32_t>(RegistryType::Dword);
    // Stored little-endian: 'dword:12345678' becomes the bytes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<char>(*number >> shift & 0xff));
    return value;
  }
  std::string_view list;
  if (StartsWithNoCase(data, "hex:")) {
    value.type = static_cast<std::uint32_t>(RegistryType::Binary);
    list = data.substr(4);
  } else if (StartsWithNoCase(data, "hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    // The number in the parentheses is hex, so 'hex(10):' gives type 16.
    const std::optional<std::uint32_t> type = ParseHexNumber(data.substr(4, close - 4));
    if (!type) return std::nullopt;
    value.type = *type;
    list = data.substr(close + 2);
  } else {
    // Includes "-", a deletion in an import file, which a stored hive never holds.
    return std::nullopt;
  }
  std::optional<std::string> bytes = ParseHexList(list);
  if (!bytes) return std::nullopt;
  value.data = value.type == static_cast<std::uint32_t>(RegistryType::ExpandSz)
                   ? ExpandableText(std::move(*bytes), utf16_form)
                   : std::move(*bytes);
  return value;
}

// The caller passes only a non-empty line that starts with '@' or '"'. '@' is the default value
// and is stored with an empty name, and blanks are allowed on both sides of '='.
std::optional<RegistryValue> ParseValueLine(std::string_view line, bool utf16_form) {
  std::string name;
  std::size_t pos = 0;
  if (line.front() == '@') {
    pos = 1;
  } else {
    std::optional<std::string> quoted = ParseQuoted(line, &pos);
    if (!quoted) return std::nullopt;
    name = std::move(*quoted);
  }
  const std::string_view rest = Trim(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  std::optional<RegistryValue> value = ParseValueData(Trim(rest.substr(1)), utf16_form);
  if (value) value->name = std::move(name);
  return value;
}

// "[HKEY_CURRENT_USER\Software\Orvan]" -> "HKEY_CURRENT_USER\Software\Orvan",
// with the root's name in its usual spelling.
std::optional<std::string> ParseKeyLine(std::string_view line) {
  // The caller has already seen the '['. The line must end with ']', so nothing may follow it. A
  // bare root such as '[HKEY_USERS]' gives just the root, and a trailing backslash is dropped by
  // NormalizeKeyPath.
  if (line.size() < 2 || line.back() != ']') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  const std::size_t slash = inner.find('\\');
  const std::optional<std::string_view> root = CanonicalRootName(inner.substr(0, slash));
  if (!root) return std::nullopt;
  std::string path(*root);
  if (slash == std::string_view::npos) return path;
  const std::optional<std::string> below = NormalizeKeyPath(inner.substr(slash + 1));
  if (!below) return std::nullopt;
  if (!below->empty()) path += "\\" + *below;
  return path;
}

// A final '\n' opens no empty line, and each line loses one trailing '\r'.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Ends the joining of continuation lines, so a cut-off hex list never swallows the next key or
// value line.
bool StartsEntry(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '"' || trimmed.front() == '@');
}

// Writes lower-case digit pairs separated by commas. After each 25th byte that has more following,
// it adds a backslash, a newline and two spaces. Parse trims those blanks and drops the backslash,
// so 26 bytes come back as one list.
void AppendHexList(std::string* out, std::string_view bytes) {
  char digits[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    *out += digits;
    if (i + 1 == bytes.size()) break;
    *out += ',';
    if ((i + 1) % kHexBytesPerLine == 0) *out += "\\\n  ";
  }
}

// Escapes exactly what ParseQuoted unescapes: the backslash and the double quote.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// REG_SZ data that a quoted string can carry: one terminating NUL and no line break.
bool IsPlainText(std::string_view data) {
  return !data.empty() && data.back() == '\0' && !HasLineBreakOrNul(data.substr(0, data.size() - 1));
}

std::string FormatData(const RegistryValue& value) {
  std::string out;
  switch (value.type) {
    case static_cast<std::uint32_t>(RegistryType::Sz):
      // A string with an inner NUL, CR or LF, or with no final NUL, falls through to the generic
      // hex(type) form with its raw bytes.
      if (IsPlainText(value.data)) return Quote(std::string_view(value.data).substr(0, value.data.size() - 1));
      break;
    case static_cast<std::uint32_t>(RegistryType::Dword):
      // The number is rebuilt from the little-endian bytes and printed as eight hex digits; data
      // of any other length uses the generic form.
      if (value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        return text;
      }
      break;
    case static_cast<std::uint32_t>(RegistryType::ExpandSz):
      // REGEDIT4 keeps expandable text as single-byte text with its NUL.
      out = "hex(2):";
      AppendHexList(&out, value.data);
      return out;
    case static_cast<std::uint32_t>(RegistryType::Binary):
      out = "hex:";
      AppendHexList(&out, value.data);
      return out;
    default:
      break;
  }
  // Types without a form of their own, and Sz or Dword data that failed its check, are written
  // with their type in hex.
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
  out = prefix;
  AppendHexList(&out, value.data);
  return out;
}

// Encodes one code point in one to four bytes. Its only caller passes values no higher than
// 0x10ffff.
void AppendUtf8(std::string* out, std::uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xc0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

// Code points above 0xffff become a surrogate pair: U+1F600 gives the units d83d and de00, each
// written low byte first.
void AppendUtf16(std::string* out, std::uint32_t code) {
  auto unit = [out](std::uint32_t u) {
    out->push_back(static_cast<char>(u & 0xff));
    out->push_back(static_cast<char>(u >> 8 & 0xff));
  };
  if (code < 0x10000) {
    unit(code);
  } else {
    code -= 0x10000;
    unit(0xd800 | code >> 10);
    unit(0xdc00 | (code & 0x3ff));
  }
}

constexpr std::uint32_t kReplacement = 0xfffd;

// A byte order mark of either order, or UTF-16LE text without one (a NUL
// after a first character that is none).
bool IsUtf16(std::string_view text) {
  // A first character followed by a zero byte, as in 'R\0', counts as UTF-16LE; input shorter than
  // two bytes never counts.
  if (text.size() < 2) return false;
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  return text[0] != '\0' && text[1] == '\0';
}

std::string Utf16ToUtf8(std::string_view text) {
  std::string little_endian;
  // Big-endian input is swapped pair by pair into little-endian, and an odd final byte is dropped.
  if (text.substr(0, 2) == "\xFE\xFF") {
    text.remove_prefix(2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      little_endian.push_back(text[i + 1]);
      little_endian.push_back(text[i]);
    }
    return Utf16LeToUtf8(little_endian);
  }
  if (text.substr(0, 2) == "\xFF\xFE") text.remove_prefix(2);
  return Utf16LeToUtf8(text);
}

}  // namespace

// Drops one trailing backslash, then rejects any empty component. 'Software\Orvan\' gives
// 'Software\Orvan', while a leading backslash or two backslashes in a row fail.
std::optional<std::string> NormalizeKeyPath(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (HasLineBreakOrNul(path)) return std::nullopt;
  if (path.empty()) return std::string();
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('\\', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end == start) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(path);
}

Hive HiveParser::Parse(std::string_view text, HiveReadReport* report) {
  HiveReadReport found;
  // A file saved as UTF-16 is read as the text it holds.
  std::string converted;
  // The views taken from text point into converted, so converted is kept for the whole parse.
  if (IsUtf16(text)) {
    converted = Utf16ToUtf8(text);
    text = converted;
    found.utf16 = true;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  Hive hive;
  const std::vector<std::string_view> lines = SplitLines(text);
  std::optional<std::string> current_key;
  bool header_seen = false;
  bool utf16_form = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    // Only the first line that is neither blank nor a comment can be the header. When it is
    // missing, that is reported and the line is still read as content.
    if (!header_seen) {
      header_seen = true;
      if (line == kHeader) continue;
      if (line == kVersion5Header) {
        utf16_form = true;
        continue;
      }
      found.header_missing = true;
    } else if (line == kHeader) {
      continue;
    }
    if (line.front() == '[') {
      // A bad key header clears current_key, so its values count as unreadable instead of landing
      // in the previous key.
      current_key = ParseKeyLine(line);
      if (current_key) {
        hive.AddKey(*current_key);
      } else {
        ++found.unreadable_lines;
      }
      continue;
    }
    if (line.front() != '"' && line.front() != '@') {
      ++found.unreadable_lines;
      continue;
    }

    // A hex list may go on over lines that end with a backslash; a cut-off
    // list stops at the next entry and is then dropped as damaged.
    std::string joined(line);
    // joined is never empty here, because the trimmed line starts with '"' or '@'.
    while (joined.back() == '\\' && i + 1 < lines.size() && !StartsEntry(Trim(lines[i + 1]))) {
      joined.pop_back();
      joined += Trim(lines[++i]);
    }
    std::optional<RegistryValue> value;
    // Value lines that come before any readable key header are counted as unreadable.
    if (current_key) value = ParseValueLine(joined, utf16_form);
    if (!value) {
      ++found.unreadable_lines;
      continue;
    }
    // AddKey has run for current_key, so FindKey cannot return null. When a value name repeats,
    // only the last data is kept.
    StoreValue(*hive.FindKey(*current_key), std::move(*value));
    // Counts every value line that was read, repeats included.
    ++found.values;
  }
  if (report != nullptr) *report = found;
  return hive;
}

// Joins the parts with ', ': UTF-16 input with three bad lines gives 'UTF-16 text, 3 unreadable
// lines'.
std::string HiveReadReport::Describe() const {
  std::string why;
  auto add = [&why](const std::string& part) { why += (why.empty() ? "" : ", ") + part; };
  if (utf16) add("UTF-16 text");
  if (header_missing) add("no REGEDIT4 header");
  if (unreadable_lines == 1) add("1 unreadable line");
  if (unreadable_lines > 1) add(std::to_string(unreadable_lines) + " unreadable lines");
  return why;
}

// Always writes the REGEDIT4 header first, then the keys in hive order, each followed by a blank
// line.
std::string HiveWriter::Format(const Hive& hive) {
  std::string out(kHeader);
  out += "\n\n";
  for (const RegistryKey& key : hive.keys()) {
    // Names that a line could not carry never reach the file.
    if (HasLineBreakOrNul(key.path)) continue;
    out += "[" + key.path + "]\n";
    for (const RegistryValue& value : key.values) {
      if (HasLineBreakOrNul(value.name)) continue;
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += "=" + FormatData(value) + "\n";
    }
    out += "\n";
  }
  return out;
}

// Reads little-endian units and joins a valid high-low surrogate pair into one code point. A lone
// surrogate becomes U+FFFD, and an odd final byte is ignored.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string text;
  const std::size_t units = bytes.size() / 2;
  auto unit = [bytes](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xd800 && u < 0xdc00 && i + 1 < units && unit(i + 1) >= 0xdc00 && unit(i + 1) < 0xe000) {
      AppendUtf8(&text, 0x10000 + ((u - 0xd800) << 10) + (unit(i + 1) - 0xdc00));
      ++i;
    } else if (u >= 0xd800 && u < 0xe000) {
      AppendUtf8(&text, kReplacement);
    } else {
      AppendUtf8(&text, u);
    }
  }
  return text;
}

// Each malformed sequence (a bad lead or continuation byte, a cut-off end, an overlong form, a
// value above 0x10ffff or a surrogate) yields one U+FFFD and skips one byte, so decoding resumes
// at the next byte.
std::string Utf8ToUtf16Le(std::string_view text) {
  std::string bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1fu;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0fu;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07u;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      code = code << 6 | (next & 0x3fu);
    }
    // The smallest code point for each length. 'C0 AF' decodes to 0x2f, which is below 0x80, so it
    // is overlong and rejected.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kSmallest[length] && code <= 0x10ffff && !(code >= 0xd800 && code < 0xe000);
    if (!valid) {
      AppendUtf16(&bytes, kReplacement);
      i += 1;
      continue;
    }
    AppendUtf16(&bytes, code);
    i += length;
  }
  return bytes;
}

}  // namespace orvan
