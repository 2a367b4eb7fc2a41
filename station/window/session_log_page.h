#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "station/base/front_end.h"
#include "station/window/template_page.h"

class QListWidget;
class QPushButton;
class QSocketNotifier;

namespace orvan {

class LineEcho;

// The Session Log page: time-stamped lines, newest first, at most 2000.
class CSessionLogPage : public CTemplatePage, public SessionLog {
 public:
  static constexpr int kMaxLines = 2000;
  static constexpr int kHorizontalExtent = 750;  // pixels the lines scroll across

  explicit CSessionLogPage(QWidget* parent = nullptr);
  ~CSessionLogPage() override;

  // Any thread. The line is stamped here and handed to the page's thread
  // without waiting for it, so a worker never stalls on the window.
  void AppendLine(const std::string& text) override;
  // The same with a given time, for the page's own thread.
  void InsertLine(const std::string& text, std::time_t when);

  int LineCount() const;
  std::string Line(int index) const;
  void Clear();

  // Also write each line to standard output, as the headless station does.
  void set_echo_to_stdout(bool echo);
  // Also write each line to this descriptor (none: -1). A reader that does
  // not keep up loses lines; the page never waits for it.
  void EchoTo(int fd);
  const LineEcho* echo() const { return echo_.get(); }

  QListWidget& list() const { return *list_; }
  QPushButton& clear_button() const { return *clear_button_; }

 private:
  void InsertFormatted(const QString& line);
  void WatchEcho();

  QListWidget* list_;
  QPushButton* clear_button_;
  std::shared_ptr<LineEcho> echo_;
  std::unique_ptr<QSocketNotifier> echo_room_;
};

}  // namespace orvan
