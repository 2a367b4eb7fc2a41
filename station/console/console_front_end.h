#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "station/base/front_end.h"
#include "station/console/event_loop.h"

namespace orvan {

// Session Log lines on standard output, exactly as the page shows them.
class ConsoleSessionLog final : public SessionLog {
 public:
  explicit ConsoleSessionLog(std::FILE* out) : out_(out) {}
  void AppendLine(const std::string& text) override;

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

// The Connections page kept as rows; each status change of a row is shown
// on standard error as "Server HOST: STATUS".
class ConsoleConnectionsView final : public ConnectionsView {
 public:
  explicit ConsoleConnectionsView(std::FILE* err) : err_(err) {}
  void AddServer(const std::string& server, const std::string& port) override;
  void RemoveServer(const std::string& server) override;
  void SetServerStatus(const std::string& server, const std::string& status) override;

 private:
  struct Row {
    std::string server;
    std::string port;
    std::string status;
  };
  std::map<std::string, Row> rows_;  // keyed by the lower-case server text
  std::FILE* err_;
};

// Everything else a window would show goes to standard error.
class ConsolePages final : public GpsView, public ActivityView, public DetectorNumberView, public Prompter {
 public:
  explicit ConsolePages(std::FILE* err) : err_(err) {}
  bool IsVisible() const override { return false; }
  void ShowGpsStatus(const GpsStatus&) override {}
  void AddActivityPoint(double value) override;
  void SetDetectorNumber(std::int16_t number) override;
  void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override;
  // There is no one to ask: a stop signal is the confirmed answer.
  bool AskYesNo(const std::string&, const std::string&) override { return true; }

 private:
  std::FILE* err_;
};

// The headless front end: console pages and the event loop as UI thread.
class ConsoleFrontEnd {
 public:
  ConsoleFrontEnd();
  FrontEnd& front_end() { return front_end_; }
  EventLoop& loop() { return loop_; }

 private:
  EventLoop loop_;
  ConsoleSessionLog log_{stdout};
  ConsoleConnectionsView connections_{stderr};
  ConsolePages pages_{stderr};
  FrontEnd front_end_;
};

}  // namespace orvan
