#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/strike_record.h"

namespace orvan::zephrin {

// The records received from the station, waiting for the display program:
// 1001 slots allocated once, so at most 1000 records; storing into a full
// ring drops the oldest. Stored by the receive thread, taken by the exports.
class RecordRing {
 public:
  static constexpr std::size_t kSlots = 1001;
  static constexpr std::size_t kCapacity = kSlots - 1;
  using Slot = std::array<std::uint8_t, kStrikeRecordSize>;

  RecordRing() : slots_(kSlots) {}

  void Store(const std::uint8_t* record_bytes);
  // Copies the oldest record out and removes it; false (nothing copied) when empty.
  bool Take(Slot& out);
  // Looks without the lock and consumes nothing.
  bool HasRecord() const { return read_.load(std::memory_order_acquire) != write_.load(std::memory_order_acquire); }
  std::size_t Count() const;

 private:
  static std::size_t Next(std::size_t position) { return (position + 1) % kSlots; }

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
};

}  // namespace orvan::zephrin
