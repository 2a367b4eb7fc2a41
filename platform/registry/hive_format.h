#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

// The REGEDIT4 text form of a hive:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kestrane Corp\SkyranaPCI\StrikeProcessing]
//   "ReceiverSquelch"=hex:05,00,00,00
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000000a
//   "Path"=hex(2):25,48,4f,4d,45,25,00
//
// Long hex lists continue on the next line after a trailing backslash.
// REG_EXPAND_SZ is stored as single-byte text with its terminator, as REGEDIT4
// has it. Files in the later UTF-16 form ("Windows Registry Editor Version
// 5.00", hex(2) as UTF-16LE) are read too.
namespace orvan {

// What a parse could not read. A file with any of it cannot be written back
// as it is without losing something.
struct HiveReadReport {
  bool utf16 = false;           // UTF-16 text, read as what it holds
  bool header_missing = false;  // text that does not begin with REGEDIT4
  std::size_t unreadable_lines = 0;
  std::size_t values = 0;       // values read

  bool damaged() const { return utf16 || header_missing || unreadable_lines > 0; }
  // "UTF-16 text, 3 unreadable lines"; empty when nothing is damaged.
  std::string Describe() const;
};

// Reads whatever can be read: a damaged line is skipped, and so are the values
// below a key line that cannot be read, so that they never land in another key.
class HiveParser {
 public:
  static Hive Parse(std::string_view text, HiveReadReport* report = nullptr);
};

class HiveWriter {
 public:
  static std::string Format(const Hive& hive);
};

// A key path below a root ("Software\Orvan"): one trailing backslash dropped;
// nullopt when a part is empty or the path holds a line break or a NUL, which
// the file could not carry.
std::optional<std::string> NormalizeKeyPath(std::string_view path);

// Text conversions for REG_EXPAND_SZ; malformed sequences become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
std::string Utf8ToUtf16Le(std::string_view text);

}  // namespace orvan
