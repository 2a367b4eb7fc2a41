#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace orvan {

// Lines echoed to a descriptor (standard output) without ever waiting for
// it: what the reader has not taken yet is kept up to a bound, and whole
// lines beyond the bound are dropped. A reader that stops reading can stall
// neither the window nor a worker thread.
class LineEcho {
 public:
  static constexpr std::size_t kDefaultCapacity = 256 * 1024;

  // The descriptor stays the caller's. Where it is a pipe or a terminal,
  // the echo writes through a non-blocking description of its own, so the
  // shared description (a shell's terminal, say) keeps its flags.
  explicit LineEcho(int fd, std::size_t capacity = kDefaultCapacity);
  ~LineEcho();
  LineEcho(const LineEcho&) = delete;
  LineEcho& operator=(const LineEcho&) = delete;

  // Any thread. Appends a newline.
  void WriteLine(const std::string& line);
  // Writes what is kept, as far as the reader takes it now; true when
  // nothing is left.
  bool Flush();

  // The descriptor to watch for room to write.
  int watched_fd() const { return fd_; }
  std::size_t pending_bytes() const;
  std::uint64_t dropped_lines() const;

 private:
  enum class Method { Write, Send, WriteWhenReady };
  void WriteKept();  // with mutex_ held

  int fd_;
  bool own_fd_ = false;
  Method method_ = Method::Write;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::string kept_;
  std::uint64_t dropped_lines_ = 0;
};

}  // namespace orvan
