#include "station/window/operator_window.h"

#include <QApplication>
#include <QTimer>

#include "station/core/station.h"
#include "station/window/activity_page.h"
#include "station/window/connections_page.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/station_dialog.h"

namespace orvan {

OperatorWindow::OperatorWindow(int& argc, char** argv) {
  // A program (or a test) that already has its application object keeps it.
  if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName("Orvanwatch");
  // The window hides into the notification area; only a confirmed stop ends
  // the program.
  QApplication::setQuitOnLastWindowClosed(false);
  stop_signals_ = std::make_unique<StopSignalWatch>([this] { OnStopSignal(); });
}

OperatorWindow::~OperatorWindow() {
  stop_signals_.reset();
  front_end_.reset();
  dialog_.reset();
}

FrontEnd& OperatorWindow::Open() {
  dialog_ = std::make_unique<CStationDialog>(prompter_, timers_, [this] { StopAndExit(); });
  // The log also goes to standard output, so a station started from a
  // terminal or a service manager keeps its record there.
  dialog_->session_log_page().set_echo_to_stdout(true);
  front_end_ = std::make_unique<FrontEnd>(FrontEnd{dialog_->session_log_page(), dialog_->connections_page(),
                                                   dialog_->gps_page(), dialog_->activity_page(), *dialog_,
                                                   prompter_, timers_, dispatcher_});
  // Not shown yet: a start-up failure is reported on its own and ends the
  // program without the window ever appearing.
  return *front_end_;
}

void OperatorWindow::Run(Station& station) {
  station_ = &station;
  timers_.set_handler([&station](int id) { station.OnTimer(id); });
  // The station has started: now the window and its tray icon appear.
  prompter_.set_owner(dialog_.get());
  dialog_->Present();
  // A signal that came while the station started is handled as soon as the loop runs.
  if (stop_signalled_) QTimer::singleShot(0, qApp, [this] { OnStopSignal(); });
  QApplication::exec();
  timers_.set_handler(nullptr);
  station_ = nullptr;
}

void OperatorWindow::StopAndExit() {
  if (!station_ || !station_->StopAndExit()) return;
  // The window leaves the screen at once; the shutdown that follows may take
  // seconds, and the window could not answer during it.
  dialog_->Withdraw();
  // exit, not quit: quit first asks the windows to close, and this one never does.
  QApplication::exit(0);
}

void OperatorWindow::OnStopSignal() {
  stop_signalled_ = true;
  if (!station_) return;
  // A question already open is answered Yes and its caller quits; otherwise
  // the stop runs here without asking.
  const bool question_open = prompter_.question_open();
  prompter_.ConfirmAll();
  if (!question_open) StopAndExit();
}

}  // namespace orvan
