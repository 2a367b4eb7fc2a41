/*
 * Implements the Qt side of the station's seams: timers kept per integer id on reused QTimers,
 * work queued to the application object, message boxes that also print to standard error, and a
 * watch that turns SIGINT and SIGTERM into a UI-thread call. On a stop signal, the handler writes
 * one byte to a non-blocking pipe whose write end sits in an atomic global; a socket notifier on
 * the read end drains it and calls the callback from the event loop. AskYesNo and ConfirmAll share
 * open_question_, so a signal that arrives during a question can close it with Yes.
 */
#include "station/window/qt_front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace orvan {

QtTimerHost::QtTimerHost() = default;
QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::SetTimer(int id, std::uint32_t interval_ms) {
  // operator[] makes an empty slot for a new id; the QTimer and its connection are made once per
  // id, so repeated SetTimer calls never stack handlers.
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    // The handler is read at each tick, so it may be set after timers start; ticks with no handler
    // are dropped.
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
      if (handler_) handler_(id);
    });
  }
  timer->start(static_cast<int>(interval_ms));
}

// Stops without erasing, so Interval still reports the last interval and a later SetTimer reuses
// the timer; unknown ids are ignored.
void QtTimerHost::KillTimer(int id) {
  const auto found = timers_.find(id);
  if (found != timers_.end()) found->second->stop();
}

bool QtTimerHost::IsRunning(int id) const {
  const auto found = timers_.find(id);
  return found != timers_.end() && found->second->isActive();
}

int QtTimerHost::Interval(int id) const {
  const auto found = timers_.find(id);
  return found == timers_.end() ? -1 : found->second->interval();
}

void QtDispatcher::Post(std::function<void()> work) {
  // Queued, so the work runs later from the event loop of qApp's thread, even when posted from
  // that thread.
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

void QtPrompter::ShowMessage(const std::string& text, const std::string& caption, Icon icon) {
  // Printed before the modal box, so the log has the text while the box still waits.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.exec();
}

bool QtPrompter::AskYesNo(const std::string& text, const std::string& caption) {
  if (confirm_all_) return true;
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  // Set only while exec runs its nested loop; a stop signal handled in that loop reaches
  // ConfirmAll, which closes this box.
  open_question_ = &box;
  const int answer = box.exec();
  open_question_ = nullptr;
  // A ConfirmAll during exec counts as Yes even if the box ended another way.
  return answer == QMessageBox::Yes || confirm_all_;
}

void QtPrompter::ConfirmAll() {
  confirm_all_ = true;
  if (open_question_) open_question_->done(QMessageBox::Yes);
}

namespace {

std::atomic<int> g_signal_write_fd{-1};  // the signal handler can only reach a global

// The handler does only an atomic load and one write; a full pipe loses the byte, but the byte
// already there still wakes the notifier.
extern "C" void OnStopSignal(int) {
  const int fd = g_signal_write_fd.load();
  if (fd < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

class PipeNotifier : public QSocketNotifier {
 public:
  PipeNotifier(int read_fd, int write_fd)
      : QSocketNotifier(read_fd, QSocketNotifier::Read), read_fd_(read_fd), write_fd_(write_fd) {}
  ~PipeNotifier() override {
    setEnabled(false);
    ::close(read_fd_);
    ::close(write_fd_);
  }
  // Reads until the non-blocking pipe is empty, so several signals that arrive together give one
  // callback.
  void Drain() {
    char bytes[16];
    while (::read(read_fd_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int read_fd_;
  int write_fd_;
};

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  // On failure no handlers are installed and the default action of both signals stays.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("orvanwatch: pipe for stop signals");
    return;
  }
  auto notifier = std::make_unique<PipeNotifier>(fds[0], fds[1]);
  PipeNotifier* raw = notifier.get();
  QObject::connect(raw, &QSocketNotifier::activated, [this, raw] {
    raw->Drain();
    if (on_signal_) on_signal_();
  });
  notifier_ = std::move(notifier);
  // The descriptor is published before the handlers are installed, so a signal after sigaction
  // finds the pipe.
  g_signal_write_fd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

StopSignalWatch::~StopSignalWatch() {
  // Default actions return first and the descriptor is cleared next; only then does notifier_
  // close the pipe, so the handler never writes to a closed descriptor.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_signal_write_fd.store(-1);
}

}  // namespace orvan
