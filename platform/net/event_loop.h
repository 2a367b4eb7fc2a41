#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The readiness loop every station connection runs on: one thread waits in
// epoll for sockets, for work handed over from other threads (an eventfd) and
// for its own timers (the wait's time-out). It sleeps until one of them has
// something to do, so an idle station costs nothing.
namespace orvan::net {

class EventLoop {
 public:
  using Task = std::function<void()>;
  // Called with the epoll event bits of the descriptor.
  using Handler = std::function<void(std::uint32_t events)>;
  using TimerId = std::uint64_t;
  // Told what a task or handler threw; the loop goes on.
  using ErrorReporter = std::function<void(const std::string& what)>;

  EventLoop();
  // Stops and joins the thread.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts the loop's thread. False (with the reason) when the loop's
  // descriptors or the thread could not be had.
  bool Start(std::string* reason = nullptr);
  // Runs what was posted before, then ends and joins the thread. Not from the
  // loop's own thread.
  void Stop();
  bool IsRunning() const { return running_.load(); }
  bool InLoopThread() const;

  void SetErrorReporter(ErrorReporter reporter);

  // Any thread: runs the task on the loop thread, in the order posted. Never
  // waits for the loop. Tasks posted to a loop that is not running are
  // dropped.
  void Post(Task task);
  // Any thread but the loop's: posts and waits up to the bound for the task
  // to have run. True when it ran. When the loop is not running the task
  // runs at once on the calling thread.
  bool RunAndWait(Task task, std::chrono::milliseconds bound = std::chrono::hours(24));

  // Loop thread only. Watching a descriptor twice replaces the handler.
  bool Watch(int fd, std::uint32_t events, Handler handler);
  bool Modify(int fd, std::uint32_t events);
  // Safe inside the descriptor's own handler; no event of it is delivered
  // afterwards, even if it was already fetched.
  void Unwatch(int fd);

  // Loop thread only: a one-shot timer.
  TimerId After(std::chrono::steady_clock::duration delay, Task task);
  void Cancel(TimerId id);

  // Number of descriptors watched (loop thread; for tests and figures).
  std::size_t WatchedCount() const { return watches_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch_ {
    std::uint32_t generation;
    std::shared_ptr<Handler> handler;
  };
  struct Timer {
    Clock::time_point due;
    Task task;
  };

  void Run();
  void RunPosted();
  void RunDueTimers();
  int WaitTimeoutMs() const;
  void Guarded(const std::function<void()>& work);

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};

  std::mutex posted_mutex_;
  std::vector<Task> posted_;
  bool wake_pending_ = false;  // guarded by posted_mutex_

  std::mutex reporter_mutex_;
  ErrorReporter reporter_;

  // Loop thread only.
  std::unordered_map<int, Watch_> watches_;
  std::uint32_t next_generation_ = 1;
  std::map<std::pair<Clock::time_point, TimerId>, Task> timers_;
  std::unordered_map<TimerId, Clock::time_point> timer_due_;
  TimerId next_timer_ = 1;
};

}  // namespace orvan::net
