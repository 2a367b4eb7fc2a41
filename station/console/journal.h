#pragma once

#include <cstdio>

namespace orvan {

// Syslog priorities, as the journal reads them from a "<N>" line prefix.
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// True when the stream is connected to the journal: systemd names the
// stream's device and inode in JOURNAL_STREAM, and a stream redirected
// elsewhere (a pipe, a file) no longer matches.
bool StreamIsJournal(std::FILE* stream);

// Writes lines to one stream; with the journal behind it each line carries
// its priority prefix, so that "journalctl -p err" finds the failures.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* stream) : LineWriter(stream, StreamIsJournal(stream)) {}
  LineWriter(std::FILE* stream, bool with_priority) : stream_(stream), with_priority_(with_priority) {}

  // printf-style; a newline is added and the stream flushed.
  [[gnu::format(printf, 3, 4)]] void Write(Priority priority, const char* format, ...) const;

 private:
  std::FILE* stream_;
  bool with_priority_;
};

}  // namespace orvan
