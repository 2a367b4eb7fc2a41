#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvan {

// Records handed to one consumer of the captures (a central processor or a
// display client) and records dropped for it.
struct ConsumerDelivery {
  enum class Kind { CentralProcessor, DisplayClient };
  Kind kind = Kind::CentralProcessor;
  std::string name;  // the server text, or the display client's peer address
  std::uint64_t sent = 0;
  std::uint64_t dropped = 0;
};

// Per-consumer delivery counters, provided by whatever owns the consumers.
class DeliveryStatistics {
 public:
  virtual ~DeliveryStatistics() = default;
  // Callable from any thread.
  virtual std::vector<ConsumerDelivery> DeliverySnapshot() const = 0;
};

}  // namespace orvan
