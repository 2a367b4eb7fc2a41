/*
 * Checks the display protocol from received bytes to action. ReceivedCommandText cuts a buffer at
 * its first zero byte or at 128 bytes, and SplitDisplayCommand breaks that text into a word and
 * two argument fields. AtoiSaturating reads the squelch level, and CarryOutDisplayCommand turns
 * the word into a squelch or forced-trigger callback. Each test walks a table of labelled cases,
 * so a failure names the rule it broke.
 */
#include "station/display/display_command.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "station/base/atoi.h"
#include "station/base/front_end.h"

namespace orvan {
namespace {

// One input text and the CommandMessage that SplitDisplayCommand must give for it; the label is
// streamed into the failure message.
struct SplitCase {
  const char* label;
  std::string text;
  CommandMessage expected;
};

TEST(SplitDisplayCommand, FollowsTheDisplayProtocolRules) {
  // Trailing line feeds, carriage returns, tabs, form feeds, vertical tabs and spaces are trimmed.
  // A line feed in the middle is no separator, so "SQ 5\nFT" stays one SQ command whose argument
  // still holds the FT. With a single space, the third field holds the whole trimmed text. With
  // two spaces, it holds everything after the second space. So "SQ  5" gives an empty second field
  // and "5" as the third.
  const std::vector<SplitCase> cases = {
      {"bare word with line feed", "FT\n", {"FT", "", ""}},
      {"bare word without terminator", "FT", {"FT", "", ""}},
      {"squelch with negative level", "SQ -56\n", {"SQ", "-56", "SQ -56"}},
      {"two commands in one read are one command", "SQ 5\nFT\n", {"SQ", "5\nFT", "SQ 5\nFT"}},
      {"squelch without level", "SQ\n", {"SQ", "", ""}},
      {"word and one space", "SQ \n", {"SQ", "", "SQ"}},
      {"two arguments", "SQ 5 7\r\n", {"SQ", "5", "7"}},
      {"second argument keeps inner spaces", "A b c d  \t", {"A", "b", "c d"}},
      {"two spaces make an empty first argument", "SQ  5\n", {"SQ", "", "5"}},
      {"leading space makes an empty word", " FT\n", {"", "FT", " FT"}},
      {"empty text", "", {"", "", ""}},
      {"only white space", "\r\n\t", {"", "", ""}},
      {"carriage return and form feed trimmed", "ft\r\f\v", {"ft", "", ""}},
      {"128 bytes without a space", std::string(128, 'x'), {std::string(128, 'x'), "", ""}},
  };
  for (const auto& c : cases) {
    // Comparing whole CommandMessage values checks all three fields at once.
    EXPECT_EQ(SplitDisplayCommand(c.text), c.expected) << c.label;
  }
}

// A zero byte ends the text even inside the buffer, and 128 bytes is a hard cap whether or not a
// zero follows.
TEST(ReceivedDisplayCommandText, StopsAtTheFirstZeroAndAt128Bytes) {
  // The length argument keeps the embedded zero, which a plain literal would end the string at.
  const std::string with_zero("SQ 5\0FT\n", 8);
  EXPECT_EQ(ReceivedCommandText(with_zero.data(), with_zero.size()), "SQ 5");
  const std::string leading_zero("\0FT", 3);
  EXPECT_EQ(ReceivedCommandText(leading_zero.data(), leading_zero.size()), "");
  const std::string full(128, 'A');
  EXPECT_EQ(ReceivedCommandText(full.data(), full.size()), full);
  const std::string longer(200, 'B');
  EXPECT_EQ(ReceivedCommandText(longer.data(), longer.size()).size(), 128u);
  std::string binary;
  // Starts at 1 so that no zero byte is present: only the 128-byte cap applies, and bytes above
  // 127 must pass through unchanged.
  for (int i = 1; i < 256; ++i) binary.push_back(static_cast<char>(i));
  EXPECT_EQ(ReceivedCommandText(binary.data(), binary.size()), binary.substr(0, 128));
}

// C atoi rules apply: skip leading white space, take one optional sign, then digits up to the
// first non-digit, giving 0 when there are none. Out-of-range values clamp to INT_MAX or INT_MIN.
// Stopping at a line feed matters because the split can leave "5\nFT" as the squelch argument.
TEST(SquelchLevel, HasAtoiSemantics) {
  const struct {
    const char* label;
    std::string text;
    int expected;
  } cases[] = {
      {"plain number", "5", 5},
      {"negative", "-56", -56},
      {"explicit plus", "+7", 7},
      {"leading white space", " \t\n\v\f\r12", 12},
      {"stops at the first non-digit", "42abc", 42},
      {"stops at a line feed", "5\nFT", 5},
      {"empty gives 0", "", 0},
      {"no digits gives 0", "abc", 0},
      {"sign alone gives 0", "-", 0},
      {"space between sign and digits gives 0", "- 5", 0},
      {"largest int", "2147483647", INT_MAX},
      {"smallest int", "-2147483648", INT_MIN},
      {"too large saturates", "99999999999999999999", INT_MAX},
      {"too small saturates", "-99999999999999999999", INT_MIN},
      {"the registry level", "20", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(AtoiSaturating(c.text), c.expected) << c.label;
}

// Writes log lines into the same vector the callbacks use, prefixed "log:", so a case checks the
// order of logging and acting, not just that both happened.
class RecordingLog final : public SessionLog {
 public:
  explicit RecordingLog(std::vector<std::string>& events) : events_(events) {}
  void AppendLine(const std::string& text) override { events_.push_back("log:" + text); }

 private:
  // Borrowed, so the vector must outlive this log; each loop pass declares it first.
  std::vector<std::string>& events_;
};

// Words match without regard to case, but only whole words, so "S" and "FTX" do nothing. FT logs
// first and then forces, and its arguments are ignored. SQ passes the second field through
// AtoiSaturating, so an empty level becomes 0.
TEST(CarryOutDisplayCommand, SquelchAndForcedTriggerInAnyCase) {
  const struct {
    const char* label;
    CommandMessage message;
    std::vector<std::string> expected;
  } cases[] = {
      {"FT logs, then forces", {"FT", "", ""}, {"log:Display client forced trigger.", "force"}},
      {"ft in lower case", {"ft", "", ""}, {"log:Display client forced trigger.", "force"}},
      {"fT mixed case", {"fT", "x", "y"}, {"log:Display client forced trigger.", "force"}},
      {"SQ with level", {"SQ", "5", "SQ 5"}, {"squelch:5"}},
      {"sq lower case", {"sq", "-56", "sq -56"}, {"squelch:-56"}},
      {"SQ without level", {"SQ", "", ""}, {"squelch:0"}},
      {"SQ 20 passes 20 on", {"SQ", "20", "SQ 20"}, {"squelch:20"}},
      {"SQ with a following FT in its argument", {"SQ", "5\nFT", "SQ 5\nFT"}, {"squelch:5"}},
      {"unknown word", {"XY", "1", "2"}, {}},
      {"empty word", {"", "FT", " FT"}, {}},
      {"prefix of a command", {"S", "", ""}, {}},
      {"command with more letters", {"FTX", "", ""}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> events;
    RecordingLog log(events);
    // The third slot takes a ForcedTriggerLimiter; none is given here, so each FT case reaches the
    // force callback.
    DisplayCommands commands{[&](int level) { events.push_back("squelch:" + std::to_string(level)); },
                             [&] { events.push_back("force"); }, nullptr};
    CarryOutDisplayCommand(c.message, NewDisplayClientTag("127.0.0.1"), log, commands);
    EXPECT_EQ(events, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace orvan
