/*
 * Holds one client's pending records under one mutex, up to a fixed capacity; once an Append finds
 * it full, every later Append fails, even after TakeAll has emptied it.
 */
#include "station/display/display_record_queue.h"

namespace orvan {

DisplayRecordQueue::DisplayRecordQueue(std::size_t capacity) : capacity_(capacity) {}

bool DisplayRecordQueue::Append(const StrikeRecord& record) {
  std::lock_guard lock(mutex_);
  if (overflowed_ || records_.size() >= capacity_) {
    overflowed_ = true;
    return false;
  }
  records_.push_back(record);
  return true;
}

void DisplayRecordQueue::TakeAll(std::vector<StrikeRecord>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  // Swapping hands over the records without copying them and leaves records_ with the emptied
  // buffer from out.
  out.swap(records_);
}

bool DisplayRecordQueue::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

std::size_t DisplayRecordQueue::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace orvan
