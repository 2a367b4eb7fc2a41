/*
 * The constructor builds the menu once, each item calling one of the given actions; Create makes
 * the tray icon, attaches that menu, routes double-clicks to show, and displays it, while Remove
 * and the destructor hide and drop only the icon.
 */
#include "station/window/tray_icon.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QSystemTrayIcon>

namespace orvan {

CTrayIcon::CTrayIcon(Actions actions) : actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
  QAction* show = menu_->addAction("Show", [this] { actions_.show(); });
  QFont bold = show->font();
  bold.setBold(true);
  show->setFont(bold);
  menu_->setDefaultAction(show);
  menu_->addAction("Hide", [this] { actions_.hide(); });
  menu_->addSeparator();
  menu_->addAction("Stop Detection and Exit", [this] { actions_.stop_and_exit(); });
}

CTrayIcon::~CTrayIcon() { Remove(); }

bool CTrayIcon::Create(const QString& tip, const QIcon& icon) {
  // Without a notification area no icon is made and shown() stays false.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  icon_ = std::make_unique<QSystemTrayIcon>(icon);
  icon_->setToolTip(Tip(tip));
  icon_->setContextMenu(menu_.get());
  // The connection ends when icon_ is destroyed, so the captured this is not called after Remove.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    // A double-click runs the default item; a single click does nothing.
    if (reason == QSystemTrayIcon::DoubleClick) actions_.show();
  });
  icon_->show();
  return true;
}

void CTrayIcon::Remove() {
  if (icon_) icon_->hide();
  icon_.reset();
}

bool CTrayIcon::shown() const { return icon_ && icon_->isVisible(); }

// left() keeps the whole tip when it has 63 characters or fewer.
QString CTrayIcon::Tip(const QString& tip) { return tip.left(kMaxTipLength); }

QIcon StationIcon() {
  QPixmap picture(16, 16);
  picture.fill(QColor(0, 0, 160));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 230, 0));
  painter.drawPolygon(QPolygon({QPoint(9, 1), QPoint(3, 9), QPoint(7, 9), QPoint(5, 15), QPoint(13, 6),
                                QPoint(9, 6), QPoint(11, 1)}));
  painter.end();
  return QIcon(picture);
}

}  // namespace orvan
