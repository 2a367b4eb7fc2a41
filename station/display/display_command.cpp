#include "station/display/display_command.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "station/base/atoi.h"
#include "station/base/front_end.h"

namespace orvan {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string WithoutTrailingSpace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrailingSpace(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

bool SameWord(std::string_view word, std::string_view expected) {
  return word.size() == expected.size() &&
         std::equal(word.begin(), word.end(), expected.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

}  // namespace

std::string ReceivedDisplayText(const char* bytes, std::size_t size) {
  const std::size_t limit = std::min(size, kDisplayCommandMaxBytes);
  const void* zero = std::memchr(bytes, '\0', limit);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : limit;
  return std::string(bytes, length);
}

CommandMessage SplitDisplayCommand(std::string_view text) {
  CommandMessage message;
  const std::size_t first_space = text.find(' ');
  if (first_space == std::string_view::npos) {
    message.command = WithoutTrailingSpace(text);
    return message;
  }
  message.command = WithoutTrailingSpace(text.substr(0, first_space));
  const std::size_t second_space = text.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) {
    message.first_argument = WithoutTrailingSpace(text.substr(first_space + 1));
    message.second_argument = WithoutTrailingSpace(text);
  } else {
    message.first_argument = WithoutTrailingSpace(text.substr(first_space + 1, second_space - first_space - 1));
    message.second_argument = WithoutTrailingSpace(text.substr(second_space + 1));
  }
  return message;
}

void CarryOutDisplayCommand(const CommandMessage& message, SessionLog& log, const DisplayCommands& commands) {
  if (SameWord(message.command, "SQ")) {
    if (commands.set_squelch) commands.set_squelch(AtoiSaturating(message.first_argument));
  } else if (SameWord(message.command, "FT")) {
    log.AppendLine("Display client forced trigger.");
    if (commands.force_trigger) commands.force_trigger();
  }
}

}  // namespace orvan
