/*
 * Implements the front-end seams for a console: Session Log lines go to standard output,
 * everything else to standard error, and connection rows live in a map keyed by lower-case server
 * text.
 */
#include "station/console/console_front_end.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "station/base/session_log.h"

namespace orvan {
namespace {

// tolower is given an unsigned char value; a negative char would be undefined behaviour.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void ConsoleSessionLog::AppendLine(const std::string& text) {
  const std::string line = FormatSessionLogLine(text, std::time(nullptr));
  // The line is an argument to "%s", so a percent sign in it prints as is.
  out_.Write(Priority::Info, "%s", line.c_str());
}

void ConsoleConnectionsView::AddServer(const std::string& server, const std::string& port) {
  // try_emplace leaves an existing row, under any case spelling, untouched, keeping its first
  // server text, port and status.
  rows_.try_emplace(Lower(server), Row{server, port, ""});
}

void ConsoleConnectionsView::RemoveServer(const std::string& server) { rows_.erase(Lower(server)); }

void ConsoleConnectionsView::SetServerStatus(const std::string& server, const std::string& status) {
  auto row = rows_.find(Lower(server));
  // Unknown servers and repeats of the current status are dropped, so verbose output shows only
  // changes.
  if (row == rows_.end() || row->second.status == status) return;
  row->second.status = status;
  if (verbose_) err_.Write(Priority::Info, "Server %s: %s", row->second.server.c_str(), status.c_str());
}

void ConsolePages::AddActivityPoint(double value) {
  if (verbose_) err_.Write(Priority::Info, "Activity: %.0f", value);
}

void ConsolePages::SetDetectorNumber(std::int16_t number) { err_.Write(Priority::Notice, "Detector Number: %d", number); }

void ConsolePages::ShowMessage(const std::string& text, const std::string& caption, Icon icon) {
  err_.Write(icon == Icon::Error ? Priority::Error : Priority::Notice, "%s: %s", caption.c_str(), text.c_str());
}

// pages_ serves all four page interfaces and loop_ serves both as timer host and as dispatcher.
ConsoleFrontEnd::ConsoleFrontEnd(bool verbose)
    : log_(LineWriter(stdout)),
      connections_(LineWriter(stderr), verbose),
      pages_(LineWriter(stderr), verbose),
      front_end_{log_, connections_, pages_, pages_, pages_, pages_, loop_, loop_} {}

}  // namespace orvan
