/*
 * Holds the status page's Server-Sent Events in a fixed ring under one mutex. Append writes each
 * event into slot head modulo capacity. A Reader copies bytes from its current event, then follows
 * the ring from its own sequence number until it reaches head. With nothing left, the reader puts
 * itself on the waiting list while the lock is held. The next Append or Close empties that list
 * and wakes each reader after the lock is released. Each Reader also counts itself in readers_, so
 * the model can skip formatting events while no page is open.
 */
#include "station/status/event_stream.h"

#include <algorithm>
#include <cstring>

namespace orvan {

// A capacity of 0 becomes 1, so the modulo in Append and Read never divides by zero.
EventStream::EventStream(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

void EventStream::Publish(std::string_view name, std::string_view data) {
  std::string event;
  event.reserve(name.size() + data.size() + 16);
  event.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
  Append(std::make_shared<const std::string>(std::move(event)));
}

void EventStream::PublishKeepAlive() { Append(std::make_shared<const std::string>(": keep-alive\n\n")); }

void EventStream::Append(std::shared_ptr<const std::string> event) {
  std::vector<Reader*> woken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // For example, with 512 slots the event with sequence 512 overwrites slot 0, which held event
    // 0.
    ring_[head_ % ring_.size()] = std::move(event);
    ++head_;
    // Swapping leaves the list empty. A reader must call Read again, and be put on the list again,
    // to be woken by a later event.
    woken.swap(waiting_);
    for (Reader* reader : woken) reader->waiting_ = false;
  }
  // A waiting reader stays alive until woken (its connection is suspended),
  // so waking outside the lock is safe and keeps the lock order one way.
  for (Reader* reader : woken) reader->wake_();
}

std::unique_ptr<EventStream::Reader> EventStream::Subscribe(std::string first, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<Reader> reader(new Reader(*this, std::move(first), std::move(wake)));
  // The reader's first text is already in current_, so it begins after head and misses nothing
  // published once the lock is released.
  reader->next_ = head_;
  return reader;
}

void EventStream::Close() {
  std::vector<Reader*> woken;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    woken.swap(waiting_);
    for (Reader* reader : woken) reader->waiting_ = false;
  }
  for (Reader* reader : woken) reader->wake_();
}

EventStream::Reader::Reader(EventStream& stream, std::string first, std::function<void()> wake)
    : stream_(stream), current_(std::make_shared<const std::string>(std::move(first))), wake_(std::move(wake)) {
  stream_.readers_.fetch_add(1);
}

EventStream::Reader::~Reader() {
  std::lock_guard lock(stream_.mutex_);
  // A reader destroyed while waiting is taken off the list, so Append never wakes a freed reader.
  if (waiting_) std::erase(stream_.waiting_, this);
  stream_.readers_.fetch_sub(1);
}

EventStream::Reader::Result EventStream::Reader::Read(char* buffer, std::size_t size, std::size_t& bytes,
                                                      const std::function<void()>& suspend) {
  bytes = 0;
  std::lock_guard lock(stream_.mutex_);
  // Once closed, no further bytes are given out, even the rest of an event that was partly copied.
  if (stream_.closed_) return Result::Closed;
  const std::size_t capacity = stream_.ring_.size();
  while (bytes < size) {
    if (current_ && offset_ < current_->size()) {
      const std::size_t n = std::min(size - bytes, current_->size() - offset_);
      std::memcpy(buffer + bytes, current_->data() + offset_, n);
      offset_ += n;
      bytes += n;
      continue;
    }
    current_.reset();
    offset_ = 0;
    if (next_ == stream_.head_) break;
    // The ring has moved past this reader: it stopped reading long enough to
    // lose events, and a page with gaps would show a wrong state.
    if (stream_.head_ - next_ > capacity) return bytes > 0 ? Result::Data : Result::Dropped;
    current_ = stream_.ring_[next_ % capacity];
    ++next_;
  }
  if (bytes > 0) return Result::Data;
  // Registration and suspend happen under the lock, so an Append can only run after the reader is
  // on the list.
  waiting_ = true;
  stream_.waiting_.push_back(this);
  suspend();
  return Result::Waiting;
}

}  // namespace orvan
