/*
 * Keeps a three-column list of servers. Every add, remove and status change finds its row by
 * comparing the server column without regard to case, so that text is the row's key.
 */
#include "station/window/connections_page.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace orvan {

CConnectionsPage::CConnectionsPage(QWidget* parent)
    : CTemplatePage(parent), list_(Place(new QTreeWidget, 33, 18, 230, 105)) {
  list_->setColumnCount(3);
  list_->setHeaderLabels({"Server", "Port", "Status"});
  list_->setRootIsDecorated(false);
  list_->setColumnWidth(0, 150);
  list_->setColumnWidth(1, 50);
  list_->setColumnWidth(2, 120);
  // The columns keep their widths; the last one does not fill the view.
  list_->header()->setStretchLastSection(false);
}

// A linear scan of the top-level rows that returns the first match, or null when none matches.
QTreeWidgetItem* CConnectionsPage::Find(const std::string& server) const {
  const QString wanted = QString::fromStdString(server);
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (item->text(0).compare(wanted, Qt::CaseInsensitive) == 0) return item;
  }
  return nullptr;
}

void CConnectionsPage::AddServer(const std::string& server, const std::string& port) {
  // A server that is already listed, in any case, is not added again, and its row keeps the port
  // it had.
  if (Find(server)) return;  // the first port stays
  list_->addTopLevelItem(
      new QTreeWidgetItem(QStringList{QString::fromStdString(server), QString::fromStdString(port), QString()}));
}

// Deleting the item takes its row out of the tree; when the server is not listed the pointer is
// null and nothing happens.
void CConnectionsPage::RemoveServer(const std::string& server) { delete Find(server); }

void CConnectionsPage::SetServerStatus(const std::string& server, const std::string& status) {
  // A status for a server that is not listed is ignored.
  if (QTreeWidgetItem* item = Find(server)) item->setText(2, QString::fromStdString(status));
}

int CConnectionsPage::RowCount() const { return list_->topLevelItemCount(); }

std::string CConnectionsPage::Cell(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  // A row out of range gives an empty string.
  return item ? item->text(column).toStdString() : std::string();
}

}  // namespace orvan
