/*
 * Keeps a fixed ring of 1001 record slots under a mutex. Store copies a record in and, when the
 * ring is full, moves read on to drop the oldest record. Take copies one record out, and the
 * atomic indices let HasRecord look without the lock.
 */
#include "cardlib/record_ring.h"

#include <cstring>

namespace orvan::zephrin {

void RecordRing::Store(const std::uint8_t* record_bytes) {
  std::lock_guard lock(mutex_);
  const std::size_t write = write_.load(std::memory_order_relaxed);
  std::memcpy(slots_[write].data(), record_bytes, kStrikeRecordSize);
  // One slot always stays empty to tell full from empty: with write at 1000 and read at 0, a store
  // pushes read to 1.
  if (Next(write) == read_.load(std::memory_order_relaxed)) {
    read_.store(Next(read_.load(std::memory_order_relaxed)), std::memory_order_release);
  }
  write_.store(Next(write), std::memory_order_release);
}

bool RecordRing::Take(Slot& out) {
  std::lock_guard lock(mutex_);
  const std::size_t read = read_.load(std::memory_order_relaxed);
  if (read == write_.load(std::memory_order_relaxed)) return false;
  out = slots_[read];
  read_.store(Next(read), std::memory_order_release);
  return true;
}

std::size_t RecordRing::Count() const {
  std::lock_guard lock(mutex_);
  // Adding kSlots keeps the unsigned difference from wrapping: write 2 and read 1000 give (2 +
  // 1001 - 1000) % 1001 = 3.
  return (write_.load() + kSlots - read_.load()) % kSlots;
}

}  // namespace orvan::zephrin
