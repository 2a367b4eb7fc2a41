#include "station/window/session_log_page.h"

#include <unistd.h>

#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <algorithm>

#include "station/base/session_log.h"
#include "station/window/line_echo.h"

namespace orvan {
namespace {

// A list box whose lines scroll across a fixed width, however long or short
// they are.
class FixedExtentList : public QListWidget {
 public:
  explicit FixedExtentList(int extent) : extent_(extent) {
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  }

 protected:
  void updateGeometries() override {
    QListWidget::updateGeometries();
    horizontalScrollBar()->setRange(0, std::max(0, extent_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
  }

 private:
  int extent_;
};

}  // namespace

CSessionLogPage::CSessionLogPage(QWidget* parent)
    : CTemplatePage(parent),
      list_(Place(new FixedExtentList(kHorizontalExtent), 7, 7, 281, 109)),
      clear_button_(Place(new QPushButton("Clear Log"), 7, 122, 50, 14)) {
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setUniformItemSizes(true);
  clear_button_->setAutoDefault(false);
  connect(clear_button_, &QPushButton::clicked, this, [this] { Clear(); });
}

CSessionLogPage::~CSessionLogPage() = default;

void CSessionLogPage::set_echo_to_stdout(bool echo) { EchoTo(echo ? STDOUT_FILENO : -1); }

void CSessionLogPage::EchoTo(int fd) {
  echo_room_.reset();
  echo_.reset();
  if (fd < 0) return;
  echo_ = std::make_shared<LineEcho>(fd);
  if (echo_->watched_fd() < 0) return;
  // Kept lines go out as soon as the reader makes room.
  echo_room_ = std::make_unique<QSocketNotifier>(echo_->watched_fd(), QSocketNotifier::Write);
  echo_room_->setEnabled(false);
  connect(echo_room_.get(), &QSocketNotifier::activated, this, [this] {
    if (echo_->Flush()) echo_room_->setEnabled(false);
  });
}

void CSessionLogPage::AppendLine(const std::string& text) {
  const std::string line = FormatSessionLogLine(text, std::time(nullptr));
  // The echo is set up before the station starts and kept until the page goes.
  if (echo_) echo_->WriteLine(line);
  // Posted, not sent: the caller may be a worker that the window thread is
  // waiting for during shutdown.
  QMetaObject::invokeMethod(
      this,
      [this, shown = QString::fromStdString(line)] {
        InsertFormatted(shown);
        WatchEcho();
      },
      Qt::QueuedConnection);
}

void CSessionLogPage::WatchEcho() {
  if (echo_room_ && echo_->pending_bytes() > 0) echo_room_->setEnabled(true);
}

void CSessionLogPage::InsertLine(const std::string& text, std::time_t when) {
  InsertFormatted(QString::fromStdString(FormatSessionLogLine(text, when)));
}

void CSessionLogPage::InsertFormatted(const QString& line) {
  list_->insertItem(0, line);
  while (list_->count() > kMaxLines) delete list_->takeItem(kMaxLines);
}

int CSessionLogPage::LineCount() const { return list_->count(); }

std::string CSessionLogPage::Line(int index) const {
  const QListWidgetItem* item = list_->item(index);
  return item ? item->text().toStdString() : std::string();
}

void CSessionLogPage::Clear() { list_->clear(); }

}  // namespace orvan
