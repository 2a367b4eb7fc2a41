#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "station/base/front_end.h"
#include "station/window/tray_icon.h"

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

namespace orvan {

class CActivityPage;
class CConnectionsPage;
class CGpsPage;
class CSessionLogPage;
class CStatusLabel;

// The station's one window: product line, the four pages, the detector
// number, and the buttons. It does not close: the close box, minimising and
// "Minimize To Tray" put it in the notification area; only "Stop Detection
// and Exit", confirmed, ends the station.
class CStationDialog : public QDialog, public DetectorNumberView {
 public:
  static constexpr int kWidthUnits = 318;  // the template's size in dialog units
  static constexpr int kHeightUnits = 254;
  enum Page { kActivityPage = 0, kGpsPage = 1, kConnectionsPage = 2, kSessionLogPage = 3 };

  // stop_and_exit runs for the button and the tray menu item.
  CStationDialog(Prompter& prompter, TimerHost& timers, std::function<void()> stop_and_exit,
                 QWidget* parent = nullptr);
  ~CStationDialog() override;

  // Once the station has started: the tray icon and the window appear.
  void Present();
  // The stop was confirmed: the window and the tray icon leave the screen
  // now, before the shutdown work.
  void Withdraw();

  void SetDetectorNumber(std::int16_t number) override;
  void MinimizeToTray();
  void RestoreFromTray();
  void OpenAbout();

  CActivityPage& activity_page() { return *activity_page_; }
  CGpsPage& gps_page() { return *gps_page_; }
  CConnectionsPage& connections_page() { return *connections_page_; }
  CSessionLogPage& session_log_page() { return *session_log_page_; }
  CTrayIcon& tray() { return tray_; }
  QTabWidget& tabs() { return *tabs_; }
  QPushButton& minimize_button() { return *minimize_button_; }
  QPushButton& stop_button() { return *stop_button_; }
  QPushButton& about_button() { return *about_button_; }
  QLabel& logo() { return *logo_; }
  QFrame& product_frame() { return *product_frame_; }
  std::string ProductLine() const;
  const QString& product_name() const { return product_name_; }
  std::string DetectorNumberText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 public:
  // Esc and the framework's own cancel paths: the window stays.
  void reject() override;

 private:

  void ShowProductLine();

  Prompter& prompter_;
  std::function<void()> stop_and_exit_;
  QLabel* logo_;
  QFrame* product_frame_;
  CStatusLabel* product_line_;
  QTabWidget* tabs_;
  CActivityPage* activity_page_;
  CGpsPage* gps_page_;
  CConnectionsPage* connections_page_;
  CSessionLogPage* session_log_page_;
  QLabel* detector_number_;
  QPushButton* minimize_button_;
  QPushButton* stop_button_;
  QPushButton* about_button_;
  QString product_name_;
  CTrayIcon tray_;
};

}  // namespace orvan
