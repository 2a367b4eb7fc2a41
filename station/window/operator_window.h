#pragma once

#include <functional>
#include <memory>

#include "station/base/front_end.h"
#include "station/window/qt_front_end.h"

class QApplication;

namespace orvan {

class CStationDialog;
class Station;

// The station under the Qt window: the application object, the window and
// its seams. The message-box prompter works before the window exists (for
// the single-instance message, which has no owner).
class OperatorWindow {
 public:
  OperatorWindow(int& argc, char** argv);
  ~OperatorWindow();
  OperatorWindow(const OperatorWindow&) = delete;
  OperatorWindow& operator=(const OperatorWindow&) = delete;

  Prompter& prompter() { return prompter_; }
  // Builds the main window, not yet shown; the station is started on this
  // bundle.
  FrontEnd& Open();
  // For a started station: shows the window, delivers the station's timers
  // and runs until a confirmed stop (the button, the tray menu, SIGINT or
  // SIGTERM), which takes the window off the screen. The caller then shuts
  // the station down.
  void Run(Station& station);

  CStationDialog* dialog() { return dialog_.get(); }
  QtTimerHost& timers() { return timers_; }

 private:
  void StopAndExit();
  void OnStopSignal();

  std::unique_ptr<QApplication> application_;
  QtTimerHost timers_;
  QtDispatcher dispatcher_;
  QtPrompter prompter_;
  std::unique_ptr<CStationDialog> dialog_;
  std::unique_ptr<FrontEnd> front_end_;
  std::unique_ptr<StopSignalWatch> stop_signals_;
  Station* station_ = nullptr;
  bool stop_signalled_ = false;
};

}  // namespace orvan
