#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvan::net {

// Cuts received text into line-feed-terminated lines. Text after the last
// line feed waits for the rest of its line (the owner decides how long, then
// calls Flush). A line is kept up to max_line bytes; what follows up to its
// line feed is thrown away, so junk without line feeds costs bounded memory
// and never delays the line after it.
class LineFramer {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  explicit LineFramer(std::size_t max_line) : max_line_(max_line) {}

  // Each complete line, without its line feed, in order.
  void Feed(const char* data, std::size_t size, const LineHandler& on_line);
  // Whether text of an unfinished line waits.
  bool HasPartial() const { return !partial_.empty() || overlong_; }
  // Hands the unfinished line over as a line of its own.
  void Flush(const LineHandler& on_line);
  // Forgets any unfinished line.
  void Reset() {
    partial_.clear();
    overlong_ = false;
  }

 private:
  const std::size_t max_line_;
  std::string partial_;
  bool overlong_ = false;  // the current line passed max_line_
};

}  // namespace orvan::net
