/*
 * Builds the short-receive text and gives two message sinks. One writes each message as a single
 * standard-error line; the other stores messages under a mutex for tests to read back.
 */
#include "cardlib/message_sink.h"

#include <unistd.h>

#include <cstdio>

namespace orvan::zephrin {

std::string ShortReceiveText(int error_code) {
  char text[80];
  std::snprintf(text, sizeof(text), "Display received data too short: %d error.", error_code);
  return text;
}

void StandardErrorMessages::Show(std::string_view caption, std::string_view text) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  line.append(caption).append(": ").append(text).append("\n");
  // One write, so that lines from two threads never interleave.
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    // A failed or zero-byte write drops the rest of the line instead of looping on it.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void RecordedMessages::Show(std::string_view caption, std::string_view text) {
  std::lock_guard lock(mutex_);
  messages_.push_back({std::string(caption), std::string(text)});
}

std::vector<RecordedMessages::Message> RecordedMessages::Messages() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so a test can read it while another thread keeps adding messages.
  return messages_;
}

}  // namespace orvan::zephrin
