#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "cardlib/wake_event.h"

namespace orvan::zephrin {

// "SQ %d\n" with the level widened with its sign: a level byte of 0xC8 is -56.
std::string FormatSquelchCommand(char level);
// "FT\n".
std::string FormatForceTriggerCommand();

// Commands for the station, oldest first; posted by the exports, sent by the
// receive thread. Lives as long as the library: a close does not empty it.
class CommandQueue {
 public:
  // Appends and signals Posted(), so that a waiting receive thread sends it at once.
  void Post(std::string command);
  std::optional<std::string> TakeOldest();
  bool Empty() const;
  WakeEvent& Posted() { return posted_; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> commands_;
  WakeEvent posted_;
};

}  // namespace orvan::zephrin
