#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace orvan::zephrin {

// "SQ %d\n" with the level widened with its sign: a level byte of 0xC8 is -56.
std::string FormatSquelchCommand(char level);
// "FT\n".
std::string FormatForceTriggerCommand();

// Commands for the station, oldest first; posted by the exports, sent by the
// receive thread. Lives as long as the library: a close does not empty it.
class CommandQueue {
 public:
  void Post(std::string command);
  std::optional<std::string> TakeOldest();
  bool Empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> commands_;
};

}  // namespace orvan::zephrin
