#include "station/window/station_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "station/core/station.h"
#include "station/window/about_dialog.h"
#include "station/window/activity_page.h"
#include "station/window/connections_page.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/status_label.h"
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

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  product_line_ = new CStatusLabel(frame);
  product_line_->setText("--");
  auto* frame_layout = new QVBoxLayout(frame);
  frame_layout->setContentsMargins(6, 4, 6, 4);
  frame_layout->addWidget(product_line_);

  tabs_ = new QTabWidget(this);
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
  minimize_button_ = new QPushButton("Minimize To Tray", this);
  minimize_button_->setDefault(true);
  about_button_ = new QPushButton("About...", this);
  about_button_->setAutoDefault(false);
  auto* number_caption = new QLabel("Detector Number:", this);
  number_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  detector_number_ = new QLabel(this);  // empty until the first capture names the number
  detector_number_->setMinimumWidth(50);
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop_and_exit_(); });
  connect(minimize_button_, &QPushButton::clicked, this, [this] { MinimizeToTray(); });
  connect(about_button_, &QPushButton::clicked, this, [this] { OpenAbout(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(stop_button_);
  buttons->addStretch();
  buttons->addWidget(number_caption);
  buttons->addWidget(detector_number_);
  buttons->addStretch();
  buttons->addWidget(about_button_);
  buttons->addWidget(minimize_button_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
  setTabOrder(minimize_button_, stop_button_);
  setTabOrder(stop_button_, about_button_);
  setTabOrder(about_button_, tabs_);
  resize(640, 520);

  ShowProductLine();
  const QIcon icon = StationIcon();
  setWindowIcon(icon);
  tray_.Create(product_name_, icon);
  minimize_button_->setFocus();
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
