#include "station/console/console_front_end.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "station/base/session_log.h"

namespace orvan {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void ConsoleSessionLog::AppendLine(const std::string& text) {
  const std::string line = FormatSessionLogLine(text, std::time(nullptr));
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ConsoleConnectionsView::AddServer(const std::string& server, const std::string& port) {
  rows_.try_emplace(Lower(server), Row{server, port, ""});
}

void ConsoleConnectionsView::RemoveServer(const std::string& server) { rows_.erase(Lower(server)); }

void ConsoleConnectionsView::SetServerStatus(const std::string& server, const std::string& status) {
  auto row = rows_.find(Lower(server));
  if (row == rows_.end() || row->second.status == status) return;
  row->second.status = status;
  std::fprintf(err_, "Server %s: %s\n", row->second.server.c_str(), status.c_str());
  std::fflush(err_);
}

void ConsolePages::AddActivityPoint(double value) {
  std::fprintf(err_, "Activity: %.0f\n", value);
  std::fflush(err_);
}

void ConsolePages::SetDetectorNumber(std::int16_t number) {
  std::fprintf(err_, "Detector Number: %d\n", number);
  std::fflush(err_);
}

void ConsolePages::ShowMessage(const std::string& text, const std::string& caption, Icon) {
  std::fprintf(err_, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(err_);
}

ConsoleFrontEnd::ConsoleFrontEnd()
    : front_end_{log_, connections_, pages_, pages_, pages_, pages_, loop_, loop_} {}

}  // namespace orvan
