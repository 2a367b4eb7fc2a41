/*
 * Decides whether a stream is connected to the systemd journal, and writes whole lines to a
 * stream. Each line gets a "<N>" syslog priority prefix only when the writer was built for the
 * journal.
 */
#include "station/console/journal.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>

namespace orvan {

bool StreamIsJournal(std::FILE* stream) {
  const char* journal = std::getenv("JOURNAL_STREAM");
  if (journal == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // JOURNAL_STREAM holds "device:inode". Anything that does not parse as two numbers counts as no
  // journal.
  if (std::sscanf(journal, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat info {};
  if (::fstat(fileno(stream), &info) != 0) return false;
  return info.st_dev == device && info.st_ino == inode;
}

void LineWriter::Write(Priority priority, const char* format, ...) const {
  // One call per line so that lines from several threads never interleave.
  char line[4096];
  int used = 0;
  if (with_priority_) used = std::snprintf(line, sizeof line, "<%d>", static_cast<int>(priority));
  va_list arguments;
  va_start(arguments, format);
  // The text goes after the prefix. Info, for example, writes "<6>" and leaves used at 3; with no
  // prefix, used stays 0 and the whole buffer is free. Text beyond the buffer is cut off by
  // vsnprintf.
  std::vsnprintf(line + used, sizeof line - static_cast<std::size_t>(used), format, arguments);
  va_end(arguments);
  std::fprintf(stream_, "%s\n", line);
  std::fflush(stream_);
}

}  // namespace orvan
