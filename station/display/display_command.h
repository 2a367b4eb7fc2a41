#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "station/base/command_message.h"
#include "station/display/display_commands.h"

// The text side of the display protocol: what a client's read becomes, and
// how the UI thread carries it out. Display clients split their commands by
// rules of their own, unlike central processors: a bare word such as "FT\n"
// is a command here.
namespace orvan {

class SessionLog;

// One read from a display client is one command of at most this many bytes.
inline constexpr std::size_t kDisplayCommandMaxBytes = kCommandMaxBytes;

// Splits a display client's text into command word and two arguments:
// - the command word is the text before the first space (all of it when
//   there is no space, and then both arguments are empty);
// - the first argument runs from the first space to the next one, or to the
//   end of the text;
// - the second argument is the text after that second space, or the whole
//   text when there is no second space;
// - trailing white space is removed from each field.
CommandMessage SplitDisplayCommand(std::string_view text);

// Carries out one display client command on the UI thread: "SQ" sets the
// squelch, "FT" logs and forces a capture unless the client's forced
// triggers come too fast; anything else does nothing.
void CarryOutDisplayCommand(const CommandMessage& message, const DisplayClientTag& client, SessionLog& log,
                            const DisplayCommands& commands);

}  // namespace orvan
