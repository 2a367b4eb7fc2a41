#pragma once

#include <string>

namespace orvan {

// A text command split into its three fields. Central processors and display
// clients split their texts by different rules; both give this.
struct CommandMessage {
  std::string command;
  std::string first_argument;
  std::string second_argument;
  friend bool operator==(const CommandMessage&, const CommandMessage&) = default;
};

}  // namespace orvan
