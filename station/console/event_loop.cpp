/*
 * Runs the headless UI thread with poll over an eventfd, which Post and Quit write to wake it, and
 * a signalfd for SIGINT and SIGTERM; each pass runs posted work, then due timers.
 */
#include "station/console/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>
#include <cstdint>

namespace orvan {

EventLoop::EventLoop() {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked here, before any worker thread starts, so every thread inherits
  // the mask and the signals arrive only through the descriptor.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal_fd_ = ::signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

EventLoop::~EventLoop() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void EventLoop::SetTimer(int id, std::uint32_t interval_ms) {
  const std::chrono::milliseconds interval(interval_ms);
  timers_[id] = Timer{interval, Clock::now() + interval};
}

void EventLoop::KillTimer(int id) { timers_.erase(id); }

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
  }
  Wake();
}

void EventLoop::Wake() {
  const std::uint64_t one = 1;
  // Adds one to the eventfd counter, which keeps the descriptor readable until the loop reads it.
  [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::Quit() {
  quit_ = true;
  Wake();
}

int EventLoop::MillisecondsToNextTimer() const {
  // -1 makes poll wait with no timeout, until a wake or a signal.
  if (timers_.empty()) return -1;
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  // Rounded up so poll does not return just short of the due time: 2.3 ms left waits 3 ms, and an
  // overdue timer gives 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return wait < 0 ? 0 : static_cast<int>(wait);
}

void EventLoop::Run(const std::function<void(int)>& on_timer, const std::function<void()>& on_stop_signal) {
  while (!quit_) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    ::poll(fds, 2, MillisecondsToNextTimer());

    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the counter, so many posts cost a single pass.
      [[maybe_unused]] auto got = ::read(wake_fd_, &count, sizeof count);
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      // Every queued signal is read, then on_stop_signal runs once for all of them.
      while (::read(signal_fd_, &info, sizeof info) == sizeof info) {
      }
      on_stop_signal();
    }

    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(posted_mutex_);
      // Swapped out so the work runs without the mutex; work posted meanwhile waits for the next
      // pass, and once quit_ is set the rest of this batch is dropped.
      work.swap(posted_);
    }
    for (auto& item : work) {
      if (quit_) break;
      item();
    }

    // A timer handler may set or kill timers; walk a snapshot of the due ids.
    const auto now = Clock::now();
    std::vector<int> due;
    for (auto& [id, timer] : timers_) {
      // A 10000 ms timer found 3 s late fires once and is next due 10 s after now.
      if (timer.due <= now) {
        due.push_back(id);
        // Late ticks are not made up, as with window timers.
        timer.due = now + timer.interval;
      }
    }
    for (int id : due) {
      if (quit_) break;
      // An id that an earlier handler in this pass killed is skipped.
      if (timers_.count(id) != 0) on_timer(id);
    }
  }
}

}  // namespace orvan
