#include "station/display/display_command.h"

#include "station/base/atoi.h"
#include "station/base/front_end.h"

namespace orvan {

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
  if (EqualsIgnoringCase(message.command, "SQ")) {
    if (commands.set_squelch) commands.set_squelch(AtoiSaturating(message.first_argument));
  } else if (EqualsIgnoringCase(message.command, "FT")) {
    log.AppendLine("Display client forced trigger.");
    if (commands.force_trigger) commands.force_trigger();
  }
}

}  // namespace orvan
