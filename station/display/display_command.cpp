/*
 * Turns a display client's text into a command and carries out the two commands it knows, giving
 * each client a tag whose serial the forced-trigger limiter decides on.
 */
#include "station/display/display_command.h"

#include <atomic>
#include <utility>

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
  // For "SQ 5" the command is "SQ", the first argument "5", and with no second space the second
  // argument is the whole "SQ 5".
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

DisplayClientTag NewDisplayClientTag(std::string peer_address) {
  // The counter is shared by every thread and pre-incremented, so the first tag gets serial 1 and
  // no two calls get the same one.
  static std::atomic<std::uint64_t> last_serial{0};
  return DisplayClientTag{++last_serial, std::move(peer_address)};
}

void CarryOutDisplayCommand(const CommandMessage& message, const DisplayClientTag& client, SessionLog& log,
                            const DisplayCommands& commands) {
  if (EqualsIgnoringCase(message.command, "SQ")) {
    if (commands.set_squelch) commands.set_squelch(AtoiSaturating(message.first_argument));
  } else if (EqualsIgnoringCase(message.command, "FT")) {
    using Decision = ForcedTriggerLimiter::Decision;
    // With no limiter every request is taken.
    switch (commands.forced_triggers ? commands.forced_triggers->Decide(client.serial) : Decision::Take) {
      case Decision::Take:
        break;
      case Decision::IgnoreAndSay:
        log.AppendLine("Display client forced triggers ignored: at most one every " +
                       std::to_string(commands.forced_triggers->interval_ms()) + " ms. (" + client.peer_address +
                       ")");
        // An ignored request neither logs the forced-trigger line nor calls force_trigger.
        return;
      case Decision::Ignore:
        return;
    }
    log.AppendLine("Display client forced trigger.");
    if (commands.force_trigger) commands.force_trigger();
  }
}

}  // namespace orvan
