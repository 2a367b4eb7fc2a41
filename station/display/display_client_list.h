#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "common/strike_record.h"

namespace orvan {

class DisplayClientConnection;

// The live display clients, in the order they connected. Its lock is the
// client list lock: held while a client's queue lock is taken, never the
// other way round, and never while anything is logged.
class DisplayClientList {
 public:
  // False once the list is closed (the listener has stopped): no client may
  // join after that.
  bool Add(std::shared_ptr<DisplayClientConnection> connection);
  void Remove(const DisplayClientConnection* connection);
  void Close();
  // A copy of every live client's record queue gets the record.
  void QueueRecord(const StrikeRecord& record);
  std::vector<std::shared_ptr<DisplayClientConnection>> Snapshot() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<DisplayClientConnection>> connections_;
  bool closed_ = false;
};

}  // namespace orvan
