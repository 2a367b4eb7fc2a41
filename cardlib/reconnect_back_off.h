#pragma once

#include <cstdint>

#include "platform/sync/tick_clock.h"

namespace orvan::zephrin {

// When the receive thread may connect again. A station that is simply not
// there is tried again every kFirstDelayMs. A station that keeps ending our
// connections without one whole record (it accepts and closes, or sends short
// records) is tried less and less often, up to kLongestDelayMs apart, until a
// whole record arrives. The first such failure after good data is ordinary
// (a station restart looks like that); the second in a row begins an episode.
class ReconnectBackOff {
 public:
  static constexpr std::uint32_t kFirstDelayMs = 10;
  static constexpr std::uint32_t kLongestDelayMs = 2000;

  explicit ReconnectBackOff(const TickClock& clock) : clock_(clock) {}

  // A connection ended without a whole record since the last one. Returns how
  // many did so in a row, this one included (1 after good data).
  std::uint32_t ConnectionFailed();
  // A connect attempt failed: wait the current delay again.
  void ConnectRefused();
  // A connect attempt succeeded; nothing to wait for until the connection ends.
  void Connected() { waiting_ = false; }
  // A whole record arrived: the station behaves again.
  void RecordReceived() { failures_ = 0; }

  // Milliseconds from now until the next connect attempt; 0 when it may be made now.
  std::uint32_t WaitMs() const;
  // The delay the current run of failures calls for.
  std::uint32_t DelayMs() const;
  bool InEpisode() const { return failures_ >= 2; }

 private:
  const TickClock& clock_;
  std::uint32_t failures_ = 0;
  std::uint32_t last_failure_ms_ = 0;
  bool waiting_ = false;
};

}  // namespace orvan::zephrin
