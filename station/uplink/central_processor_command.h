#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/base/atoi.h"
#include "station/base/command_message.h"

// The text side of the central processor protocol: how one read becomes a
// command message, and the "host:port" server entries that commands and the
// configuration file carry. These rules differ from the display clients':
// here a text without any space has an empty command word.
namespace orvan {

// One read from a central processor is one command of at most this many bytes.
inline constexpr std::size_t kCentralProcessorCommandMaxBytes = kCommandMaxBytes;

// Splits a central processor's text:
// - command word: the text before the first space; empty when there is none;
// - first argument: between the first space and the next one; empty when
//   there is no second space;
// - second argument: the text after the second space, or the whole text when
//   there is no second space;
// - trailing white space is removed from each field, nothing else.
CommandMessage SplitCentralProcessorCommand(std::string_view text);

// A server entry split at its first colon; without a colon the host is empty
// and the whole entry is the port text.
struct ServerEntry {
  std::string host;
  std::string port_text;
  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};
ServerEntry SplitServerEntry(std::string_view entry);
// "host:port"
std::string JoinServerEntry(const ServerEntry& entry);


// Outside text made safe for a one-line log: control bytes become '?'.
std::string PrintableText(std::string_view text);

}  // namespace orvan
