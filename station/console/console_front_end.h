#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "station/base/front_end.h"
#include "station/console/event_loop.h"
#include "station/console/journal.h"

namespace orvan {

// Session Log lines on standard output, exactly as the page shows them.
class ConsoleSessionLog final : public SessionLog {
 public:
  explicit ConsoleSessionLog(LineWriter out) : out_(out) {}
  void AppendLine(const std::string& text) override;

 private:
  LineWriter out_;
};

// The Connections page kept as rows; with verbose, each status change of a
// row is shown on standard error as "Server HOST: STATUS".
class ConsoleConnectionsView final : public ConnectionsView {
 public:
  ConsoleConnectionsView(LineWriter err, bool verbose) : err_(err), verbose_(verbose) {}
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
  LineWriter err_;
  bool verbose_;
};

// What else a window would show goes to standard error: the detector number
// and the message boxes always, the activity points only with verbose (one
// every 10 s would flood a service's journal).
class ConsolePages final : public GpsView, public ActivityView, public DetectorNumberView, public Prompter {
 public:
  ConsolePages(LineWriter err, bool verbose) : err_(err), verbose_(verbose) {}
  bool IsVisible() const override { return false; }
  void ShowGpsStatus(const GpsStatus&) override {}
  void AddActivityPoint(double value) override;
  void SetDetectorNumber(std::int16_t number) override;
  void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override;
  // There is no one to ask: a stop signal is the confirmed answer.
  bool AskYesNo(const std::string&, const std::string&) override { return true; }

 private:
  LineWriter err_;
  bool verbose_;
};

// The headless front end: console pages and the event loop as UI thread.
// verbose adds the activity points and server status changes.
class ConsoleFrontEnd {
 public:
  explicit ConsoleFrontEnd(bool verbose = false);
  FrontEnd& front_end() { return front_end_; }
  EventLoop& loop() { return loop_; }

 private:
  EventLoop loop_;
  ConsoleSessionLog log_;
  ConsoleConnectionsView connections_;
  ConsolePages pages_;
  FrontEnd front_end_;
};

}  // namespace orvan
