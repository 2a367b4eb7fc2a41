/*
 * Splits received bytes into lines, keeping at most max_line_ bytes of each.
 */
#include "platform/net/line_framer.h"

#include <algorithm>
#include <cstring>

namespace orvan::net {

void LineFramer::Feed(const char* data, std::size_t size, const LineHandler& on_line) {
  while (size > 0) {
    const void* found = std::memchr(data, '\n', size);
    const std::size_t length = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    if (!overlong_) {
      // With max_line_ 4, "abcdefg\nxy" hands over "abcd", drops "efg" and keeps "xy" waiting.
      const std::size_t room = max_line_ - partial_.size();
      partial_.append(data, std::min(length, room));
      if (length > room) overlong_ = true;
    }
    if (!found) return;
    on_line(partial_);
    partial_.clear();
    overlong_ = false;
    data += length + 1;
    size -= length + 1;
  }
}

void LineFramer::Flush(const LineHandler& on_line) {
  if (!HasPartial()) return;
  std::string line;
  // Swapped out first so the handler may Feed or Reset this framer again.
  line.swap(partial_);
  overlong_ = false;
  on_line(line);
}

}  // namespace orvan::net
