#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvan {

// The station's icon in the notification area with its menu: "Show"
// (default, bold), "Hide", and "Stop Detection and Exit". Where the desktop
// has no notification area there is no icon, and Create says so.
class CTrayIcon {
 public:
  static constexpr int kMaxTipLength = 63;

  struct Actions {
    std::function<void()> show;
    std::function<void()> hide;
    std::function<void()> stop_and_exit;
  };

  explicit CTrayIcon(Actions actions);
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // True when the icon is in the notification area.
  bool Create(const QString& tip, const QIcon& icon);
  void Remove();
  bool shown() const;

  QMenu& menu() { return *menu_; }
  // The tip as the notification area takes it: at most 63 characters.
  static QString Tip(const QString& tip);

 private:
  Actions actions_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

// The lightning bolt on blue of the window and the tray.
QIcon StationIcon();

}  // namespace orvan
