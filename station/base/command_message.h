#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvan {

// A text command split into its three fields. Central processors and display
// clients split their texts by different rules; both give this.
struct CommandMessage {
  std::string command;
  std::string first_argument;
  std::string second_argument;
  friend bool operator==(const CommandMessage&, const CommandMessage&) = default;
};

// What both protocols share before their splitting rules differ.

// One read from a peer is one command of at most this many bytes.
inline constexpr std::size_t kCommandMaxBytes = 128;

// The text of one read: the bytes before the first zero byte, never more
// than kCommandMaxBytes.
std::string ReceivedCommandText(const void* bytes, std::size_t size);

// The field without its trailing space, tab, CR, LF, VT and FF.
std::string WithoutTrailingSpace(std::string_view text);

// Equal without regard to ASCII letter case, as command words are compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace orvan
