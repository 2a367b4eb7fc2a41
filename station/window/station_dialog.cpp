#include "station/window/station_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "station/core/station.h"
#include "station/window/about_dialog.h"
#include "station/window/activity_page.h"
#include "station/window/connections_page.h"
#include "station/window/dialog_units.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/status_label.h"
#include "station/window/artwork.h"
#include "station/window/tray_icon.h"
#include "station/window/version_info.h"

namespace orvan {

CStationDialog::CStationDialog(Prompter& prompter, TimerHost& timers, std::function<void()> stop_and_exit,
                               QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      stop_and_exit_(std::move(stop_and_exit)),
      tray_({[this] { RestoreFromTray(); }, [this] { MinimizeToTray(); }, [this] { stop_and_exit_(); }}) {
  setWindowTitle("Orvan");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  setFont(DialogFont());
  const DialogUnits units(font());
  // A modal frame: the template's size, not resizable.
  setFixedSize(units.Size(kWidthUnits, kHeightUnits));

  logo_ = new QLabel(this);
  logo_->setPixmap(LogoBitmap());
  // A bitmap static takes the bitmap's own size at the template's place.
  logo_->setGeometry(QRect(units.Rect(90, 6, 137, 20).topLeft(), logo_->pixmap().size()));
  product_frame_ = AddBlackFrame(this, units.Rect(6, 29, 306, 25));
  product_line_ = new CStatusLabel(this);
  product_line_->setText("--");
  product_line_->setGeometry(units.Rect(12, 34, 294, 16));

  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(units.Rect(6, 59, 306, 164));
  activity_page_ = new CActivityPage;
  gps_page_ = new CGpsPage(timers);
  connections_page_ = new CConnectionsPage;
  session_log_page_ = new CSessionLogPage;
  tabs_->addTab(activity_page_, "Activity History");
  tabs_->addTab(gps_page_, "GPS Information");
  tabs_->addTab(connections_page_, "Connections");
  tabs_->addTab(session_log_page_, "Session Log");
  tabs_->setCurrentIndex(kActivityPage);

  stop_button_ = new QPushButton("Stop Detection and Exit", this);
  stop_button_->setGeometry(units.Rect(6, 229, 83, 19));
  minimize_button_ = new QPushButton("Minimize To Tray", this);
  minimize_button_->setGeometry(units.Rect(229, 229, 83, 19));
  minimize_button_->setDefault(true);
  // The window manager's menu cannot take an item of ours: "About..." is a
  // button beside the logo instead.
  about_button_ = new QPushButton("About...", this);
  about_button_->setGeometry(units.Rect(262, 8, 50, 14));
  about_button_->setAutoDefault(false);
  auto* number_caption = new QLabel("Detector Number:", this);
  number_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  number_caption->setGeometry(units.Rect(115, 229, 57, 19));
  detector_number_ = new QLabel(this);  // empty until the first capture names the number
  detector_number_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  detector_number_->setGeometry(units.Rect(179, 229, 24, 19));
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop_and_exit_(); });
  connect(minimize_button_, &QPushButton::clicked, this, [this] { MinimizeToTray(); });
  connect(about_button_, &QPushButton::clicked, this, [this] { OpenAbout(); });

  setTabOrder(minimize_button_, stop_button_);
  setTabOrder(stop_button_, about_button_);
  setTabOrder(about_button_, tabs_);

  ShowProductLine();
  setWindowIcon(StationIcon());
  minimize_button_->setFocus();
}

void CStationDialog::Present() {
  if (!tray_.shown()) tray_.Create(product_name_, windowIcon());
  RestoreFromTray();
}

void CStationDialog::Withdraw() {
  hide();
  tray_.Remove();
  // Hand the change to the window system now: the caller goes on to work
  // that does not return to the event loop for a while.
  QGuiApplication::sync();
}

CStationDialog::~CStationDialog() = default;

void CStationDialog::ShowProductLine() {
  CVersionInfo version;
  if (!version.Read()) {
    prompter_.ShowMessage(CVersionInfo::FailureText(version.error()), kStationCaption, Prompter::Icon::Error);
    product_line_->setText("Unknown");
    return;
  }
  product_line_->SetFaceName("Verdana");
  product_line_->SetHeight(17);
  product_line_->SetBold(true);
  product_line_->SetTextColor(Qt::black);
  product_name_ = QString::fromStdString(version.product_name());
  product_line_->setText(product_name_ + " v" +
                         QString::fromStdString(CVersionInfo::DisplayVersion(version.product_version())));
}

std::string CStationDialog::ProductLine() const { return product_line_->text().toStdString(); }

std::string CStationDialog::DetectorNumberText() const { return detector_number_->text().toStdString(); }

void CStationDialog::SetDetectorNumber(std::int16_t number) { detector_number_->setText(QString::number(number)); }

void CStationDialog::MinimizeToTray() {
  // Without a notification area a hidden window could not be brought back:
  // it is minimised instead and stays on the task bar.
  if (tray_.shown()) {
    hide();
  } else if (!isMinimized()) {
    showMinimized();
  }
}

void CStationDialog::RestoreFromTray() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void CStationDialog::OpenAbout() {
  CAboutDialog about(prompter_, this);
  about.exec();
}

void CStationDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  MinimizeToTray();
}

void CStationDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // Esc never ends the window
    return;
  }
  QDialog::keyPressEvent(event);
}

void CStationDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_.shown()) {
    // Hidden after the state change has finished, then no longer minimised,
    // so "Show" brings it back as it was.
    QTimer::singleShot(0, this, [this] {
      hide();
      setWindowState(windowState() & ~Qt::WindowMinimized);
    });
  }
}

void CStationDialog::reject() {}

}  // namespace orvan
