#pragma once

#include <chrono>
#include <cstddef>

namespace orvan {

// About 256 KiB of recent records: a client that falls this far behind is
// not reading, and is let go rather than allowed to hold the station back.
inline constexpr std::size_t kDisplayQueueCapacity = 128;
// Display clients served at once unless orvan.ini says otherwise; this
// machine holds a thousand on the service's one thread with room to spare.
inline constexpr std::size_t kDefaultMaxDisplayClients = 1024;

// Limits of the display service; the defaults are the station's, tests
// shorten them.
struct DisplayServiceOptions {
  // Records kept for the clients (the ring); a client further behind is dropped.
  std::size_t queue_capacity = kDisplayQueueCapacity;
  // A client whose socket takes no byte for this long has stopped reading.
  std::chrono::milliseconds no_progress_bound{5000};
  // How long stopping the clients may take.
  std::chrono::milliseconds stop_wait{3000};
  // Clients beyond this many are refused.
  std::size_t max_clients = kDefaultMaxDisplayClients;
  // The kernel's send buffer per client: small, so that a client that stops
  // reading shows as no progress within seconds.
  int send_buffer_bytes = 16 * 1024;
  // Connections the kernel holds for the listener until it takes them; room
  // for a burst of clients arriving at once while the loop is busy.
  int listen_backlog = 128;
  // Text after a client's last line feed is taken as a command when nothing
  // more arrives for this long.
  std::chrono::milliseconds partial_line_wait{50};
};

}  // namespace orvan
