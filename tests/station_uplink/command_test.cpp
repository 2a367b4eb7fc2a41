/*
 * Checks, table by table, the text helpers of the uplink command code: splitting received command
 * text into a word and two arguments, cutting received bytes at a zero or at 128 bytes, splitting
 * a host:port server entry, a saturating string-to-int, case-blind comparison and printable text.
 * Each table case runs under SCOPED_TRACE so a failure names its label.
 */
#include "station/uplink/central_processor_command.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace orvan {
namespace {

// A word is kept only if a space follows it; with no second space the whole trimmed text lands in
// the last field, so "SA host:9734" gives {"SA", "", "SA host:9734"}. Everything after the second
// space, line feeds included, stays in the last field, and each field loses its trailing white
// space.
TEST(SplitCentralProcessorCommand, Table) {
  struct Case {
    const char* label;
    std::string text;
    CommandMessage expected;
  } cases[] = {
      {"add with entry and password", "SA host:9734 secret\n", {"SA", "host:9734", "secret"}},
      {"add without password", "SA host:9734", {"SA", "", "SA host:9734"}},
      {"bare word has no command", "FT", {"", "", "FT"}},
      {"bare word with line feed", "FT\n", {"", "", "FT"}},
      {"word and a space", "FT ", {"FT", "", "FT"}},
      {"word and anything", "FT x", {"FT", "", "FT x"}},
      {"word and two arguments", "FT a b", {"FT", "a", "b"}},
      {"two commands in one read", "FT a b\nSD c d", {"FT", "a", "b\nSD c d"}},
      {"further spaces stay in the second argument", "SD h:1 pass word  ", {"SD", "h:1", "pass word"}},
      {"leading space gives empty word", " SA h:1 p", {"", "SA", "h:1 p"}},
      {"double space gives empty first argument", "SA  p", {"SA", "", "p"}},
      {"trailing white space of each field", "sa\t h:1\r\v p\f\n", {"sa", "h:1", "p"}},
      {"empty text", "", {"", "", ""}},
      {"only spaces", "   ", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitCentralProcessorCommand(c.text), c.expected);
  }
}

// A zero byte ends the text, so the 'x' after it is dropped; 200 bytes with no zero give 128.
TEST(ReceivedCommandText, StopsAtZeroAndAt128Bytes) {
  const std::uint8_t with_zero[] = {'F', 'T', ' ', 0, 'x'};
  EXPECT_EQ(ReceivedCommandText(with_zero, sizeof with_zero), "FT ");
  std::uint8_t long_text[200];
  std::fill(std::begin(long_text), std::end(long_text), 'a');
  EXPECT_EQ(ReceivedCommandText(long_text, sizeof long_text).size(), 128u);
}

// Only the first colon splits; with no colon the whole entry is the port and the host is empty.
TEST(SplitServerEntry, Table) {
  struct Case {
    const char* label;
    std::string entry;
    ServerEntry expected;
  } cases[] = {
      {"host and port", "cp.example.net:9734", {"cp.example.net", "9734"}},
      {"address and port", "10.1.2.3:1", {"10.1.2.3", "1"}},
      {"no colon", "9734", {"", "9734"}},
      {"split at the first colon", "a:b:c", {"a", "b:c"}},
      {"empty port", "host:", {"host", ""}},
      {"empty", "", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitServerEntry(c.entry), c.expected);
  }
}

// Parsed like atoi (leading blanks, an optional sign, digits up to the first other character), but
// a value beyond int range gives INT_MAX or INT_MIN instead of overflowing.
TEST(AtoiSaturating, Table) {
  struct Case {
    const char* label;
    const char* text;
    int expected;
  } cases[] = {
      {"plain", "9734", 9734},         {"leading blanks", "  \t12", 12},
      {"sign", "-56", -56},            {"plus", "+7", 7},
      {"stops at other", "80abc", 80}, {"no digits", "abc", 0},
      {"empty", "", 0},                {"huge", "99999999999999999999", INT_MAX},
      {"huge negative", "-99999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AtoiSaturating(c.text), c.expected);
  }
}

TEST(TextHelpers, CaseAndPrintable) {
  EXPECT_TRUE(EqualsIgnoringCase("Host.Example", "hOST.eXAMPLE"));
  EXPECT_FALSE(EqualsIgnoringCase("host", "hosts"));
  // A line feed and DEL (0x7f) are each replaced by one '?'.
  EXPECT_EQ(PrintableText("a\nb\x7f"), "a?b?");
}

}  // namespace
}  // namespace orvan
