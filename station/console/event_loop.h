#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "station/base/front_end.h"

namespace orvan {

// The headless station's UI thread: window-style timers by id, work posted
// from other threads, and SIGINT/SIGTERM, all delivered on the thread that
// calls Run.
class EventLoop final : public TimerHost, public UiDispatcher {
 public:
  EventLoop();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void SetTimer(int id, std::uint32_t interval_ms) override;
  void KillTimer(int id) override;
  void Post(std::function<void()> work) override;

  // Runs until Quit. on_timer gets each due timer id; on_stop_signal runs on
  // SIGINT or SIGTERM.
  void Run(const std::function<void(int)>& on_timer, const std::function<void()>& on_stop_signal);
  void Quit();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };

  void Wake();
  int MillisecondsToNextTimer() const;

  std::map<int, Timer> timers_;  // UI thread only
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  int wake_fd_ = -1;
  int signal_fd_ = -1;
  bool quit_ = false;
};

}  // namespace orvan
