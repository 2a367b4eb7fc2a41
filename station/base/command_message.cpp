/*
 * Helpers that both command protocols use before their own splitting. They cut one received read
 * down to its text, trim trailing white space from a field, and compare command words without
 * regard to ASCII case.
 */
#include "station/base/command_message.h"

#include <algorithm>
#include <cstring>

namespace orvan {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Only ASCII A to Z are folded. Other bytes compare as they are, whatever the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ReceivedCommandText(const void* bytes, std::size_t size) {
  const auto* text = static_cast<const char*>(bytes);
  // The limit is applied before the search for a zero byte, so bytes past 128 are never looked at,
  // even when no zero is found.
  const std::size_t limit = std::min(size, kCommandMaxBytes);
  const void* zero = std::memchr(text, '\0', limit);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
  return std::string(text, length);
}

std::string WithoutTrailingSpace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrailingSpace(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace orvan
