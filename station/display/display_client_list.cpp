/*
 * Keeps the live display clients in one vector under one mutex, so adding, removing, copying out
 * and handing a record to each happen one at a time; once Close has run, Add refuses any newcomer.
 */
#include "station/display/display_client_list.h"

#include <algorithm>

#include "station/display/display_client_connection.h"

namespace orvan {

bool DisplayClientList::Add(std::shared_ptr<DisplayClientConnection> connection) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  connections_.push_back(std::move(connection));
  return true;
}

void DisplayClientList::Remove(const DisplayClientConnection* connection) {
  std::lock_guard lock(mutex_);
  // Removal matches by address, so removing a connection that was never added, or removing it
  // twice, changes nothing.
  std::erase_if(connections_, [connection](const auto& entry) { return entry.get() == connection; });
}

void DisplayClientList::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void DisplayClientList::QueueRecord(const StrikeRecord& record) {
  std::lock_guard lock(mutex_);
  for (const auto& connection : connections_) connection->QueueRecord(record);
}

std::vector<std::shared_ptr<DisplayClientConnection>> DisplayClientList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t DisplayClientList::size() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace orvan
