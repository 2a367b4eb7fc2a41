/*
 * Splits central processor text into a command message and server entries into host and port, and
 * makes outside text fit for a log line; every function is stateless.
 */
#include "station/uplink/central_processor_command.h"

namespace orvan {

CommandMessage SplitCentralProcessorCommand(std::string_view text) {
  CommandMessage message;
  const std::size_t first_space = text.find(' ');
  if (first_space == std::string_view::npos) {
    // Without a space the command word stays empty, and the whole text, such as "STATUS", is the
    // second argument.
    message.second_argument = WithoutTrailingSpace(text);
    return message;
  }
  message.command = WithoutTrailingSpace(text.substr(0, first_space));
  const std::size_t second_space = text.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) {
    // With one space, "SET x" gives command "SET", an empty first argument and the whole "SET x"
    // as the second.
    message.second_argument = WithoutTrailingSpace(text);
    return message;
  }
  // Double spaces are not merged: in "SET  b" the first argument is empty and the second is "b".
  message.first_argument = WithoutTrailingSpace(text.substr(first_space + 1, second_space - first_space - 1));
  message.second_argument = WithoutTrailingSpace(text.substr(second_space + 1));
  return message;
}

ServerEntry SplitServerEntry(std::string_view entry) {
  // The split is at the first colon, so "a:b:c" gives host "a" and port text "b:c".
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return ServerEntry{"", std::string(entry)};
  return ServerEntry{std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

// A colonless entry "5000" comes back as ":5000", not as it was read.
std::string JoinServerEntry(const ServerEntry& entry) { return entry.host + ":" + entry.port_text; }

std::string PrintableText(std::string_view text) {
  std::string printable(text);
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    // Only control bytes and DEL change; bytes from 0x80 up pass through unchanged.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace orvan
