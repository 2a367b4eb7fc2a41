#pragma once

#include <string>

#include "station/base/front_end.h"
#include "station/window/template_page.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace orvan {

// The Connections page: one row per configured central processor, keyed by
// its server text without regard to case.
class CConnectionsPage : public CTemplatePage, public ConnectionsView {
 public:
  explicit CConnectionsPage(QWidget* parent = nullptr);

  void AddServer(const std::string& server, const std::string& port) override;
  void RemoveServer(const std::string& server) override;
  void SetServerStatus(const std::string& server, const std::string& status) override;

  int RowCount() const;
  // Column 0 "Server", 1 "Port", 2 "Status".
  std::string Cell(int row, int column) const;
  QTreeWidget* list() const { return list_; }

 private:
  QTreeWidgetItem* Find(const std::string& server) const;

  QTreeWidget* list_;
};

}  // namespace orvan
