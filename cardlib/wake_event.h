#pragma once

#include <atomic>

namespace orvan::zephrin {

// A flag another thread can raise and a waiting poll() can see, on an
// eventfd: the receive thread sleeps on it beside its socket instead of
// waking on a clock.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // False when the system gave no descriptor; then Fd() is -1 and waiters must look on their own.
  bool Usable() const { return fd_ >= 0; }
  // The system's error number when the descriptor could not be made.
  int CreationError() const { return creation_error_; }
  int Fd() const { return fd_; }
  void Signal();
  // Takes the signal back; a Signal() after this wakes the next poll.
  void Clear();
  bool IsSignalled() const { return signalled_.load(std::memory_order_acquire); }

 private:
  int fd_ = -1;
  int creation_error_ = 0;
  std::atomic<bool> signalled_{false};
};

}  // namespace orvan::zephrin
