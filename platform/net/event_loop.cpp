/*
 * Runs one epoll thread that serves descriptor handlers, tasks posted from any thread and one-shot
 * timers, each call guarded so a throw is reported rather than ending the thread. Other threads
 * reach the loop only through Post, which queues under a mutex and writes the eventfd once per
 * batch; watches and timers belong to the loop thread. Each turn waits with the nearest timer as
 * time-out, dispatches ready descriptors, then runs posted tasks and due timers.
 */
#include "platform/net/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <system_error>

namespace orvan::net {
namespace {

constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
constexpr int kEventsPerWait = 256;

// Packs the descriptor into the low 32 bits and its watch generation into the high 32, e.g. fd 7
// of generation 3 gives 0x0000000300000007; Run splits the key again to drop events of a replaced
// watch.
std::uint64_t Key(int fd, std::uint32_t generation) {
  return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() {
  Stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool EventLoop::Start(std::string* reason) {
  if (running_) return true;
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (epoll_fd_ < 0) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return fail(std::strerror(errno));
  }
  if (wake_fd_ < 0) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return fail(std::strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event) != 0) return fail(std::strerror(errno));
  }
  // running_ is set before the thread exists, so Post calls made right after Start returns are
  // queued, not dropped.
  stopping_ = false;
  running_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    running_ = false;
    return fail(error.what());
  }
  return true;
}

void EventLoop::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  running_ = false;
}

bool EventLoop::InLoopThread() const { return running_.load() && std::this_thread::get_id() == thread_id_.load(); }

void EventLoop::SetErrorReporter(ErrorReporter reporter) {
  std::lock_guard lock(reporter_mutex_);
  reporter_ = std::move(reporter);
}

void EventLoop::Post(Task task) {
  if (!running_.load()) return;
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
    if (!wake_pending_) {
      wake_pending_ = true;
      wake = true;
    }
  }
  // One eventfd write per batch: the loop takes every task posted so far.
  if (wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }
}

bool EventLoop::RunAndWait(Task task, std::chrono::milliseconds bound) {
  // On the loop thread itself, waiting would block the only thread that could run the task, so it
  // runs inline.
  if (!running_.load() || InLoopThread()) {
    task();
    return true;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
  };
  // Shared ownership keeps the flag alive for the task when the waiter gave up after the bound and
  // the task runs later.
  auto done = std::make_shared<Done>();
  Post([done, task = std::move(task)] {
    task();
    std::lock_guard lock(done->mutex);
    done->ran = true;
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  return done->changed.wait_for(lock, bound, [&] { return done->ran; });
}

bool EventLoop::Watch(int fd, std::uint32_t events, Handler handler) {
  // A fresh generation on each Watch makes events already fetched under the old key fail Run's
  // generation check when a handler is replaced.
  const std::uint32_t generation = next_generation_++;
  epoll_event event{};
  event.events = events;
  event.data.u64 = Key(fd, generation);
  const bool known = watches_.count(fd) != 0;
  if (::epoll_ctl(epoll_fd_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) return false;
  watches_[fd] = Watch_{generation, std::make_shared<Handler>(std::move(handler))};
  return true;
}

bool EventLoop::Modify(int fd, std::uint32_t events) {
  const auto found = watches_.find(fd);
  if (found == watches_.end()) return false;
  epoll_event event{};
  event.events = events;
  event.data.u64 = Key(fd, found->second.generation);
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventLoop::Unwatch(int fd) {
  // Erasing the map entry first is what makes Run skip events of this descriptor still in the
  // fetched batch.
  if (watches_.erase(fd) == 0) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::After(Clock::duration delay, Task task) {
  const TimerId id = next_timer_++;
  const auto due = Clock::now() + delay;
  // Keyed by due time then id, so timers due together run in creation order and equal times never
  // collide; timer_due_ lets Cancel rebuild the key from the id alone.
  timers_.emplace(std::make_pair(due, id), std::move(task));
  timer_due_.emplace(id, due);
  return id;
}

void EventLoop::Cancel(TimerId id) {
  const auto found = timer_due_.find(id);
  if (found == timer_due_.end()) return;
  timers_.erase(std::make_pair(found->second, id));
  timer_due_.erase(found);
}

void EventLoop::Guarded(const std::function<void()>& work) {
  // Nothing a connection does may end the loop that all the others share.
  try {
    work();
  } catch (const std::exception& error) {
    std::lock_guard lock(reporter_mutex_);
    if (reporter_) reporter_(error.what());
  } catch (...) {
    std::lock_guard lock(reporter_mutex_);
    if (reporter_) reporter_("unknown error");
  }
}

int EventLoop::WaitTimeoutMs() const {
  if (timers_.empty()) return -1;
  const auto now = Clock::now();
  const auto due = timers_.begin()->first.first;
  if (due <= now) return 0;
  // Rounded up so the wait never ends before the timer is due: 1.2 ms left waits 2 ms rather than
  // 1.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

void EventLoop::RunPosted() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(posted_mutex_);
    // Swapping under the lock lets the tasks run unlocked, and clearing wake_pending_ here makes a
    // Post during these tasks write the eventfd again.
    tasks.swap(posted_);
    wake_pending_ = false;
  }
  for (auto& task : tasks) Guarded(task);
}

void EventLoop::RunDueTimers() {
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    // Extracted before it runs, so the task may cancel or add timers without breaking this loop;
    // now is taken once, so a timer due later than that instant waits for the next turn.
    auto node = timers_.extract(timers_.begin());
    timer_due_.erase(node.key().second);
    Guarded(node.mapped());
  }
}

void EventLoop::Run() {
  thread_id_.store(std::this_thread::get_id());
  epoll_event events[kEventsPerWait];
  while (!stopping_.load()) {
    const int ready = ::epoll_wait(epoll_fd_, events, kEventsPerWait, WaitTimeoutMs());
    if (ready < 0 && errno != EINTR) break;
    bool woken = false;
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kWakeKey) {
        woken = true;
        continue;
      }
      const int fd = static_cast<int>(key & 0xFFFFFFFFu);
      const auto found = watches_.find(fd);
      // Unwatched (or replaced) by an earlier handler of this batch.
      if (found == watches_.end() || found->second.generation != static_cast<std::uint32_t>(key >> 32)) continue;
      // A copy of the shared handler keeps it alive if the handler unwatches or rewatches its own
      // descriptor.
      const std::shared_ptr<Handler> handler = found->second.handler;
      const std::uint32_t bits = events[i].events;
      Guarded([&] { (*handler)(bits); });
    }
    if (woken) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }
    // Posted tasks and timers run every turn, whether the wake came from the eventfd, a
    // descriptor, the time-out or an interrupted wait.
    RunPosted();
    RunDueTimers();
  }
  RunPosted();
  // Nothing watched survives the loop.
  for (const auto& [fd, watch] : watches_) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  watches_.clear();
  timers_.clear();
  timer_due_.clear();
}

}  // namespace orvan::net
