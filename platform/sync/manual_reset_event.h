#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvan {

// An event that stays signalled until reset, like a Windows manual-reset
// event: every waiter sees it, and a wait after the signal returns at once.
class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is signalled within the time-out.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  void Wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace orvan
