#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvan::net {

// The recent items of one stream, each stored once and shared by every
// consumer: an item is numbered as it is published, and a consumer keeps
// nothing but the number of the next item it wants. Memory is bounded by the
// capacity whatever the number of consumers; a consumer more than a full
// ring behind finds its item gone and must be let go.
template <class T>
class BroadcastRing {
 public:
  explicit BroadcastRing(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

  // Any thread; never waits for a consumer. The item's number.
  std::uint64_t Publish(const T& item) {
    auto stored = std::make_shared<const T>(item);  // allocated outside the lock
    std::uint64_t number;
    {
      std::lock_guard lock(mutex_);
      number = head_++;
      stored.swap(slots_[number % slots_.size()]);
    }
    return number;  // the overwritten item, if any, is freed here, unlocked
  }

  // The number the next published item will get.
  std::uint64_t Head() const {
    std::lock_guard lock(mutex_);
    return head_;
  }

  // The item with this number; null when it is not published yet or was
  // overwritten (its consumer is a full ring behind).
  std::shared_ptr<const T> At(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    if (number >= head_ || head_ - number > slots_.size()) return nullptr;
    return slots_[number % slots_.size()];
  }

  std::size_t capacity() const { return slots_.size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const T>> slots_;
  std::uint64_t head_ = 0;
};

}  // namespace orvan::net
