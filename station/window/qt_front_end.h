#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "station/base/front_end.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace orvan {

// Window timers by id on QTimer: setting an id that runs restarts it; each
// tick goes to the handler on the UI thread.
class QtTimerHost final : public TimerHost {
 public:
  QtTimerHost();
  ~QtTimerHost() override;

  void SetTimer(int id, std::uint32_t interval_ms) override;
  void KillTimer(int id) override;
  void set_handler(std::function<void(int)> handler) { handler_ = std::move(handler); }
  bool IsRunning(int id) const;
  int Interval(int id) const;  // -1 when the id has no timer

 private:
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::function<void(int)> handler_;
};

// Work for the UI thread, queued to the application object.
class QtDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()> work) override;
};

// Message boxes with the exact texts and captions; each is also written to
// standard error, as the headless station does, so a log of the program
// shows it.
class QtPrompter final : public Prompter {
 public:
  void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;

  // The owner of the boxes; none before the main window exists.
  void set_owner(QWidget* owner) { owner_ = owner; }
  // From now on every question is answered Yes, and an open question is
  // closed with Yes: a stop signal is the operator's confirmed answer.
  void ConfirmAll();
  bool confirming_all() const { return confirm_all_; }
  bool question_open() const { return !open_question_.isNull(); }

 private:
  QPointer<QWidget> owner_;
  QPointer<QMessageBox> open_question_;
  bool confirm_all_ = false;
};

// SIGINT and SIGTERM turned into a call on the UI thread, through a pipe
// that the signal handler writes and a socket notifier reads.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(std::function<void()> on_signal);
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  std::unique_ptr<QObject> notifier_;
  std::function<void()> on_signal_;
};

}  // namespace orvan
