#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/strike_record.h"

namespace orvan {

// About 256 KiB of records: a client that falls this far behind is not
// reading, and is let go rather than allowed to grow the station's memory.
inline constexpr std::size_t kDisplayQueueCapacity = 128;

// One display client's records waiting to be sent, oldest first. Filled on
// the UI thread, emptied by the client's own thread; bounded so a client that
// stops reading cannot grow it without limit.
class DisplayRecordQueue {
 public:
  explicit DisplayRecordQueue(std::size_t capacity = kDisplayQueueCapacity);

  // Appends a copy. When the queue is full the record is dropped, the queue
  // is marked as overflowed for good, and false is returned.
  bool Append(const StrikeRecord& record);
  // Moves every queued record into `out` (cleared first), oldest first.
  void TakeAll(std::vector<StrikeRecord>& out);
  bool overflowed() const;
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;  // the queue lock
  std::vector<StrikeRecord> records_;
  bool overflowed_ = false;
};

}  // namespace orvan
