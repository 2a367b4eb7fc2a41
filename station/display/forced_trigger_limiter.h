#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/sync/tick_clock.h"

namespace orvan {

// Takes at most one forced trigger per display client within an interval, so
// that one client asking again and again can neither keep every capture from
// the display clients (a forced capture goes to the central processors only)
// nor flood the Session Log. An episode is a run of requests from one client
// with no pause of a whole interval; its first ignored request is the one to
// say so. UI thread only.
class ForcedTriggerLimiter {
 public:
  enum class Decision {
    Take,          // carry it out
    IgnoreAndSay,  // the first one ignored in this episode
    Ignore,        // ignored, already said
  };

  // An interval of 0 takes every request.
  ForcedTriggerLimiter(const TickClock& clock, std::uint32_t interval_ms) : clock_(clock), interval_ms_(interval_ms) {}

  Decision Decide(std::uint64_t client);
  std::uint32_t interval_ms() const { return interval_ms_; }

 private:
  struct ClientState {
    std::uint32_t last_taken_ms;
    std::uint32_t last_request_ms;
    bool said;
  };

  const TickClock& clock_;
  const std::uint32_t interval_ms_;
  // Only clients heard from within the last interval; a departed client's
  // state goes with the next request of anyone.
  std::unordered_map<std::uint64_t, ClientState> clients_;
};

}  // namespace orvan
