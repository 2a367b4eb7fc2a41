#include "station/window/session_log_page.h"

#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <mutex>

#include "station/base/session_log.h"

namespace orvan {
namespace {

std::mutex& StdoutMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CSessionLogPage::CSessionLogPage(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)) {
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setUniformItemSizes(true);
  auto* clear = new QPushButton("Clear Log", this);
  clear->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(clear, 0, Qt::AlignLeft);
}

void CSessionLogPage::AppendLine(const std::string& text) {
  const std::string line = FormatSessionLogLine(text, std::time(nullptr));
  if (echo_to_stdout_) {
    std::lock_guard lock(StdoutMutex());
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }
  // Posted, not sent: the caller may be a worker that the window thread is
  // waiting for during shutdown.
  QMetaObject::invokeMethod(
      this, [this, shown = QString::fromStdString(line)] { InsertFormatted(shown); }, Qt::QueuedConnection);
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
