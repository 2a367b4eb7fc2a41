/*
 * Holds in-memory front-end fakes for tests: a session log kept under a mutex, a connections table
 * found by server name without regard to case, a timer host that fires due timers in time order as
 * the test advances a manual clock, and a dispatcher that queues posted work until RunPending.
 */
#include "tests/support/fake_front_end.h"

#include <algorithm>
#include <strings.h>

namespace orvan::testing {

void FakeSessionLog::AppendLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  lines_.push_back(text);
}

std::vector<std::string> FakeSessionLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool FakeSessionLog::Contains(const std::string& text) const { return Count(text) > 0; }

// Counts lines equal to text as a whole, not lines that merely contain it.
std::size_t FakeSessionLog::Count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
}

// strcasecmp makes "Host" and "host" the same row; the first match is returned.
const FakeConnectionsView::Row* FakeConnectionsView::Find(const std::string& server) const {
  for (const auto& row : rows_) {
    if (::strcasecmp(row.server.c_str(), server.c_str()) == 0) return &row;
  }
  return nullptr;
}

void FakeConnectionsView::AddServer(const std::string& server, const std::string& port) {
  // Adding a server already present is ignored and keeps the first port.
  if (Find(server) == nullptr) rows_.push_back({server, port, ""});
}

void FakeConnectionsView::RemoveServer(const std::string& server) {
  const Row* row = Find(server);
  // The pointer difference from data() gives the row's index for erase.
  if (row != nullptr) rows_.erase(rows_.begin() + (row - rows_.data()));
}

void FakeConnectionsView::SetServerStatus(const std::string& server, const std::string& status) {
  // A server not in the table is ignored.
  if (const Row* row = Find(server)) const_cast<Row*>(row)->status = status;
}

// Setting an id that is already set replaces that timer, with the new due time counted from now_.
void ManualTimerHost::SetTimer(int id, std::uint32_t interval_ms) { timers_[id] = Timer{interval_ms, now_ + interval_ms}; }

void ManualTimerHost::KillTimer(int id) { timers_.erase(id); }

std::optional<std::uint32_t> ManualTimerHost::Interval(int id) const {
  auto timer = timers_.find(id);
  if (timer == timers_.end()) return std::nullopt;
  return timer->second.interval;
}

// Each pass picks the earliest timer due by end. The strict < keeps the lowest id on ties, because
// the map is ordered by id. For an interval of 100 set at 0, Advance(250) fires at 100 and 200,
// then leaves the clock at 250 with the next tick due at 300.
void ManualTimerHost::Advance(std::uint32_t ms) {
  const std::uint64_t end = now_ + ms;
  for (;;) {
    // The earliest due timer; ties go by id, as any fixed order would.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
    }
    if (next == timers_.end()) break;
    // The clock is moved before the handler runs, so the handler sees the tick's own time.
    clock_.Advance(static_cast<std::uint32_t>(next->second.due - now_));
    now_ = next->second.due;
    const int id = next->first;
    // An interval of 0 counts as 1 so that the loop moves on. The due time is updated before the
    // handler runs, and the search starts again after it, so the handler may set or kill timers.
    next->second.due += std::max<std::uint32_t>(next->second.interval, 1);
    if (handler_) handler_(id);
  }
  clock_.Advance(static_cast<std::uint32_t>(end - now_));
  now_ = end;
}

void QueuedDispatcher::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
}

// Swapping the queue out means work posted while the batch runs waits for the next call; the count
// returned is the number of items run.
std::size_t QueuedDispatcher::RunPending() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(work_);
  }
  for (auto& item : work) item();
  return work.size();
}

std::size_t QueuedDispatcher::pending() const {
  std::lock_guard lock(mutex_);
  return work_.size();
}

}  // namespace orvan::testing
