/*
 * Checks the text hive format in both directions. HiveParser::Parse turns REGEDIT4-style text into
 * a Hive of keys holding typed values, and HiveWriter::Format turns a Hive back into that text;
 * the UTF-8/UTF-16 helpers and NormalizeKeyPath are tested alongside. Each test builds a small
 * file or Hive, runs it through the parser or the writer, and looks values up through
 * Hive::FindKey and FindValue. Parser tests cover every value form, damaged lines that must be
 * dropped without losing the next line, and a HiveReadReport that counts what was read and
 * describes what was not. Writer tests check the exact text of chosen forms, a full round trip,
 * and that names holding a line break never reach the output.
 */
#include "platform/registry/hive_format.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry_settings.h"

namespace orvan {
namespace {

// Type numbers as RegistryValue::type carries them; the cases below show hex(2) yielding kExpandSz
// and hex(7) yielding kMultiSz.
constexpr std::uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;
// The full path with its root, spelled as a key line in the file spells it, so tests can build "["
// + kKey + "]" directly.
constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Test";

// The bytes of a literal, embedded NULs included, without the final one.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's own final NUL, so N - 1 drops just that one: Bytes("a\0") gives two
  // bytes, 'a' and a NUL, where std::string("a\0") would stop at the first NUL and give one.
  return std::string(literal, N - 1);
}

// Gives null when either the key or the value is absent, so one comparison checks both.
const RegistryValue* ValueOf(const Hive& hive, std::string_view key, std::string_view name) {
  const RegistryKey* found = hive.FindKey(key);
  return found != nullptr ? FindValue(*found, name) : nullptr;
}

// Expected data is the raw stored bytes. Text forms keep one terminating NUL, so "" becomes a
// single NUL byte; dword stores four little-endian bytes, so 0000000a gives 0a 00 00 00 and
// DEADBEEF gives ef be ad de; hex(2) data is single-byte text, yet a UTF-16 list such as
// 25,00,41,00,25,00,00,00 is also read back as "%A%" plus one NUL; other hex(n) types keep their
// bytes as listed.
TEST(HiveParser, ReadsEveryValueForm) {
  const struct {
    const char* label;
    const char* line;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {"text", R"("Name"="plain text")", kSz, Bytes("plain text\0")},
      {"escaped text", R"("Name"="C:\\Orvan\\ \"q\"")", kSz, Bytes("C:\\Orvan\\ \"q\"\0")},
      {"empty text", R"("Name"="")", kSz, Bytes("\0")},
      {"dword", R"("Name"=dword:0000000a)", kDword, Bytes("\x0a\0\0\0")},
      {"dword upper case", R"("Name"=DWORD:DEADBEEF)", kDword, "\xef\xbe\xad\xde"},
      {"binary", R"("Name"=hex:05,00,00,00)", kBinary, Bytes("\x05\0\0\0")},
      {"empty binary", R"("Name"=hex:)", kBinary, ""},
      {"blanks in list", R"("Name"=hex: 01 , 02 )", kBinary, "\x01\x02"},
      {"expandable text", R"("Name"=hex(2):25,48,4f,4d,45,25,2f,64,00)", kExpandSz, Bytes("%HOME%/d\0")},
      {"expandable text, empty", R"("Name"=hex(2):00)", kExpandSz, Bytes("\0")},
      {"expandable text as written before, UTF-16", R"("Name"=hex(2):25,00,41,00,25,00,00,00)", kExpandSz,
       Bytes("%A%\0")},
      {"other type kept raw", R"("Name"=hex(7):61,00,00)", kMultiSz, Bytes("a\0\0")},
      {"default value", R"(@="default")", kSz, Bytes("default\0")},
      {"blanks around equals", R"("Name" = "x")", kSz, Bytes("x\0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The header and blank line make every case a well-formed file, so only the value line varies.
    const Hive hive = HiveParser::Parse(std::string("REGEDIT4\n\n[") + kKey + "]\n" + c.line + "\n");
    // The default value's line starts with @ and is stored under the empty name; every other case
    // looks up lower-case "name" against "Name" in the file, so each also checks case-blind
    // matching.
    const std::string name = c.line[0] == '@' ? "" : "name";  // value names compare without case
    const RegistryValue* value = ValueOf(hive, kKey, name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
}

// Each damaged line sits between a key line and a good "Next" line: the damaged value must be
// absent and Next present, showing the parser drops just the bad line and carries on with the
// following one. A deletion line "=-" is skipped too, not applied.
TEST(HiveParser, SkipsDamagedLines) {
  const struct {
    const char* label;
    std::string line;
  } cases[] = {
      {"no closing quote", R"("Name"="open)"},
      {"text after the closing quote", R"("Name"="a" junk)"},
      {"cut-off byte", R"("Name"=hex:01,0)"},
      {"trailing comma", R"("Name"=hex:01,02,)"},
      {"not hex", R"("Name"=hex:01,zz)"},
      {"three digits", R"("Name"=hex:012)"},
      {"dword too long", R"("Name"=dword:123456789)"},
      {"dword empty", R"("Name"=dword:)"},
      {"unknown form", R"("Name"=qword:1)"},
      {"deletion", R"("Name"=-)"},
      {"no equals", R"("Name" "x")"},
      {"bad type number", R"("Name"=hex(zz):01)"},
      {"NULs", Bytes("\"Name\"=\0\0\x01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // No REGEDIT4 header here; the parser still reads the lines, as the report test further down
    // also shows.
    const Hive hive = HiveParser::Parse(std::string("[") + kKey + "]\n" + c.line + "\n\"Next\"=dword:00000001\n");
    EXPECT_EQ(ValueOf(hive, kKey, "Name"), nullptr);
    EXPECT_NE(ValueOf(hive, kKey, "Next"), nullptr) << "the line after the damaged one is lost";
  }
}

// Only the first key line is readable; the others lack the closing bracket, name an unknown root,
// hold an empty segment, or ask for deletion with a leading minus. The values under them attach to
// no key at all rather than to the last good key, so A still holds exactly one value.
TEST(HiveParser, ValuesBelowAnUnreadableKeyLineLandNowhere) {
  const Hive hive = HiveParser::Parse(
      "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\B\n\"b\"=dword:00000002\n"
      "[HKEY_SOMEWHERE\\C]\n\"c\"=dword:00000003\n"
      "[HKEY_CURRENT_USER\\D\\\\E]\n\"d\"=dword:00000004\n"
      "[-HKEY_CURRENT_USER\\F]\n\"f\"=dword:00000005\n");
  // keys() lists only key lines read from the file, not the parents they imply.
  ASSERT_EQ(hive.keys().size(), 1u);
  EXPECT_EQ(hive.keys()[0].path, "HKEY_CURRENT_USER\\A");
  EXPECT_EQ(hive.keys()[0].values.size(), 1u);
}

// Root names match without case and come back in upper case (hkey_current_user is stored as
// HKEY_CURRENT_USER, as the last check shows), while the rest of the path keeps its spelling.
TEST(HiveParser, KeysAndRootsCompareWithoutCase) {
  const Hive hive = HiveParser::Parse("[hkey_current_user\\Software\\Kestrane Corp]\n\"Value\"=\"x\"\n");
  EXPECT_TRUE(hive.KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\kestrane corp"));
  // KeyExists accepts any whole-segment prefix of a listed key, so "software" exists but "Soft",
  // which ends inside a segment, does not.
  EXPECT_TRUE(hive.KeyExists("HKEY_CURRENT_USER\\software"));  // a parent of a listed key
  EXPECT_FALSE(hive.KeyExists("HKEY_CURRENT_USER\\Soft"));
  EXPECT_FALSE(hive.KeyExists("HKEY_LOCAL_MACHINE\\Software"));
  EXPECT_NE(ValueOf(hive, "HKEY_CURRENT_USER\\Software\\Kestrane Corp", "VALUE"), nullptr);
  EXPECT_EQ(hive.keys()[0].path, "HKEY_CURRENT_USER\\Software\\Kestrane Corp");
}

// The hive holds awkward values: text with backslashes, quotes or a newline, text with no
// terminator, a one-byte dword, 100 binary bytes, expandable text with multi-byte UTF-8, a
// multi-string, the default value, a name needing escapes, and keys with no values, one a bare
// root. Format then Parse must return every key in order with the same name, type and bytes for
// each value, so whatever form the writer picks must read back exactly.
TEST(HiveWriter, RoundTripsEveryForm) {
  Hive hive;
  RegistryKey& key = hive.AddKey(kKey);
  StoreValue(key, {"Text", kSz, Bytes("C:\\Orvan\\ \"quoted\"\0")});
  StoreValue(key, {"Two lines", kSz, Bytes("one\ntwo\0")});
  StoreValue(key, {"Unterminated", kSz, "abc"});
  StoreValue(key, {"Number", kDword, Bytes("\x0a\0\0\0")});
  StoreValue(key, {"Short dword", kDword, "\x01"});
  StoreValue(key, {"Squelch", kBinary, Bytes("\x05\0\0\0")});
  StoreValue(key, {"Long", kBinary, std::string(100, '\xab')});
  StoreValue(key, {"Path", kExpandSz, Bytes("%HOME%/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0")});
  StoreValue(key, {"Multi", kMultiSz, Bytes("a\0b\0\0")});
  StoreValue(key, {"", kSz, Bytes("default\0")});
  StoreValue(key, {"Name with \\ and \"", kBinary, "x"});
  hive.AddKey("HKEY_LOCAL_MACHINE\\Software\\Empty");
  hive.AddKey("HKEY_USERS");

  const std::string text = HiveWriter::Format(hive);
  // rfind(..., 0) == 0 is a starts-with check: the output opens with the header, a blank line,
  // then the first added key.
  EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"Squelch\"=hex:05,00,00,00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Number\"=dword:0000000a\n"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("Text"="C:\\Orvan\\ \"quoted\"")"), std::string::npos) << text;
  // REGEDIT4 keeps expandable text single-byte, terminator included.
  EXPECT_NE(text.find("\"Path\"=hex(2):25,48,4f,4d,45,25,2f,c3,a9,e2,82,ac,f0,9f,98,80,00\n"), std::string::npos)
      << text;

  // The reread hive is compared index by index, so the writer must keep both key order and value
  // order.
  const Hive reread = HiveParser::Parse(text);
  ASSERT_EQ(reread.keys().size(), hive.keys().size());
  for (std::size_t k = 0; k < hive.keys().size(); ++k) {
    const RegistryKey& want = hive.keys()[k];
    const RegistryKey& got = reread.keys()[k];
    EXPECT_EQ(got.path, want.path);
    ASSERT_EQ(got.values.size(), want.values.size()) << want.path;
    for (std::size_t v = 0; v < want.values.size(); ++v) {
      SCOPED_TRACE(want.values[v].name);
      EXPECT_EQ(got.values[v].name, want.values[v].name);
      EXPECT_EQ(got.values[v].type, want.values[v].type);
      EXPECT_EQ(got.values[v].data, want.values[v].data);
    }
  }
}

// Describe() is empty after a clean read and otherwise names the problem; damaged() is true
// exactly when it is non-empty, and values counts values read. UTF-16 input, with or without the
// FF FE mark, is read in full but reported; a missing header is reported while the values are
// kept. In "lines lost" three lines fail: the garbage line, the key line with an unknown root, and
// the value under it, which has no key to land in.
TEST(HiveParser, ReadsTheLaterUtf16FormAndSaysWhatItCouldNotRead) {
  // "Windows Registry Editor Version 5.00" files are UTF-16 text and keep
  // expandable values as UTF-16 too.
  const std::string version5 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Name\"=\"text\"\r\n\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n";
  // The FF FE byte order mark followed by the text as UTF-16LE.
  const std::string utf16 = "\xff\xfe" + Utf8ToUtf16Le(version5);
  const struct {
    const char* label;
    std::string file;
    std::string description;  // empty: nothing damaged
    std::size_t values;
  } cases[] = {
      {"REGEDIT4", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Name\"=\"text\"\n"
                   "\"Path\"=hex(2):25,41,25,00\n", "", 2},
      {"empty file", "", "", 0},
      {"UTF-16 with byte order mark", utf16, "UTF-16 text", 2},
      {"UTF-16 without byte order mark", Utf8ToUtf16Le("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Test]\n"
                                                       "\"Name\"=\"text\"\n\"Path\"=hex(2):25,41,25,00\n"),
       "UTF-16 text", 2},
      {"no header", "[HKEY_CURRENT_USER\\Software\\Test]\n\"Name\"=\"text\"\n\"Path\"=hex(2):25,41,25,00\n",
       "no REGEDIT4 header", 2},
      {"lines lost", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Name\"=\"text\"\ngarbage\n"
                     "\"Path\"=hex(2):25,41,25,00\n[HKEY_NOWHERE]\n\"x\"=dword:1\n", "3 unreadable lines", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HiveReadReport report;
    const Hive hive = HiveParser::Parse(c.file, &report);
    EXPECT_EQ(report.Describe(), c.description);
    EXPECT_EQ(report.damaged(), !c.description.empty());
    EXPECT_EQ(report.values, c.values);
    // The empty file has no key to look up.
    if (c.values == 0) continue;
    ASSERT_NE(ValueOf(hive, kKey, "Name"), nullptr);
    EXPECT_EQ(ValueOf(hive, kKey, "Name")->data, Bytes("text\0"));
    ASSERT_NE(ValueOf(hive, kKey, "Path"), nullptr);
    EXPECT_EQ(ValueOf(hive, kKey, "Path")->data, Bytes("%A%\0"));
  }
}

// Both the value name and the key path carry a newline that would start a key line of its own; the
// writer leaves both out entirely and still writes the good value.
TEST(HiveWriter, NamesALineCannotCarryNeverReachTheFile) {
  Hive hive;
  RegistryKey& key = hive.AddKey(kKey);
  StoreValue(key, {"Good", kBinary, "\x01"});
  StoreValue(key, {"Evil\n[HKEY_CURRENT_USER\\Injected]", kBinary, "\x01"});
  hive.AddKey("HKEY_CURRENT_USER\\Bad\nKey");
  const std::string text = HiveWriter::Format(hive);
  EXPECT_EQ(text.find("Injected"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bad"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Good\"=hex:01"), std::string::npos) << text;
}

// In UTF-16LE, é becomes e9 00, € becomes ac 20 and the emoji the surrogate pair 3d d8 00 de. A
// lone high surrogate turns into U+FFFD (ef bf bd in UTF-8); an invalid UTF-8 byte turns into
// U+FFFD (fd ff in UTF-16LE); an overlong two-byte form gives one U+FFFD per byte.
TEST(TextConversion, Utf16AndUtf8) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a, e acute, euro, emoji
  const std::string utf16 = Utf8ToUtf16Le(text);
  EXPECT_EQ(utf16, Bytes("a\0\xe9\0\xac\x20\x3d\xd8\x00\xde"));
  EXPECT_EQ(Utf16LeToUtf8(utf16), text);
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xd8" "a\0", 4)), "\xef\xbf\xbd" "a");  // lone surrogate
  EXPECT_EQ(Utf8ToUtf16Le("\xff"), "\xfd\xff");                                    // invalid byte
  EXPECT_EQ(Utf8ToUtf16Le("\xc0\xaf"), Bytes("\xfd\xff\xfd\xff"));        // overlong form
}

// Drops one trailing backslash and keeps an empty path, but rejects a leading backslash, an empty
// segment or a newline; a rejected path tests false.
TEST(KeyPath, Normalized) {
  EXPECT_EQ(NormalizeKeyPath("Software\\Orvan"), "Software\\Orvan");
  EXPECT_EQ(NormalizeKeyPath("Software\\Orvan\\"), "Software\\Orvan");
  EXPECT_EQ(NormalizeKeyPath(""), "");
  EXPECT_FALSE(NormalizeKeyPath("\\Software"));
  EXPECT_FALSE(NormalizeKeyPath("Software\\\\Orvan"));
  EXPECT_FALSE(NormalizeKeyPath("Software\nOrvan"));
}

}  // namespace
}  // namespace orvan
