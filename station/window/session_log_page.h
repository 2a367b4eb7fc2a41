#pragma once

#include <QWidget>
#include <ctime>
#include <string>

#include "station/base/front_end.h"

class QListWidget;

namespace orvan {

// The Session Log page: time-stamped lines, newest first, at most 2000.
class CSessionLogPage : public QWidget, public SessionLog {
 public:
  static constexpr int kMaxLines = 2000;

  explicit CSessionLogPage(QWidget* parent = nullptr);

  // Any thread. The line is stamped here and handed to the page's thread
  // without waiting for it, so a worker never stalls on the window.
  void AppendLine(const std::string& text) override;
  // The same with a given time, for the page's own thread.
  void InsertLine(const std::string& text, std::time_t when);

  int LineCount() const;
  std::string Line(int index) const;
  void Clear();

  // Also write each line to standard output, as the headless station does.
  void set_echo_to_stdout(bool echo) { echo_to_stdout_ = echo; }

 private:
  void InsertFormatted(const QString& line);

  QListWidget* list_;
  bool echo_to_stdout_ = false;
};

}  // namespace orvan
