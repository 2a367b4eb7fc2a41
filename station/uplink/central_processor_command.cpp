#include "station/uplink/central_processor_command.h"

#include <algorithm>
#include <climits>

namespace orvan {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimTrailing(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrailingSpace(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ReceivedCommandText(const std::uint8_t* bytes, std::size_t size) {
  size = std::min(size, kCentralProcessorCommandMaxBytes);
  const auto* end = std::find(bytes, bytes + size, std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(end));
}

CommandMessage SplitCentralProcessorCommand(std::string_view text) {
  CommandMessage message;
  const std::size_t first_space = text.find(' ');
  if (first_space == std::string_view::npos) {
    message.second_argument = TrimTrailing(text);
    return message;
  }
  message.command = TrimTrailing(text.substr(0, first_space));
  const std::size_t second_space = text.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) {
    message.second_argument = TrimTrailing(text);
    return message;
  }
  message.first_argument = TrimTrailing(text.substr(first_space + 1, second_space - first_space - 1));
  message.second_argument = TrimTrailing(text.substr(second_space + 1));
  return message;
}

ServerEntry SplitServerEntry(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return ServerEntry{"", std::string(entry)};
  return ServerEntry{std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

std::string JoinServerEntry(const ServerEntry& entry) { return entry.host + ":" + entry.port_text; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string PrintableText(std::string_view text) {
  std::string printable(text);
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace orvan
