/*
 * Formats the station's text commands and keeps a mutex-guarded oldest-first queue of them. Post
 * appends and then wakes the receive thread, which drains the queue with TakeOldest.
 */
#include "cardlib/command_queue.h"

#include <cstdio>

namespace orvan::zephrin {

std::string FormatSquelchCommand(char level) {
  char text[16];
  // Going through signed char makes 0xC8 print as -56 whether plain char is signed or not.
  std::snprintf(text, sizeof(text), "SQ %d\n", static_cast<int>(static_cast<signed char>(level)));
  return text;
}

std::string FormatForceTriggerCommand() { return "FT\n"; }

void CommandQueue::Post(std::string command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  // Signalled after the lock is released, so a woken thread can take the command at once.
  posted_.Signal();
}

std::optional<std::string> CommandQueue::TakeOldest() {
  std::lock_guard lock(mutex_);
  if (commands_.empty()) return std::nullopt;
  std::string command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

bool CommandQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return commands_.empty();
}

}  // namespace orvan::zephrin
