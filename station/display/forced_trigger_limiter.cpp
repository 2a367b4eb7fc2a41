/*
 * Decides, per display client, whether a forced trigger request is carried out. Each call first
 * forgets clients that have been silent for a whole interval. It then takes a new client's request
 * at once, and takes a known client's request only once an interval has passed since its last
 * taken one. Only the first refusal in an episode is marked to be said.
 */
#include "station/display/forced_trigger_limiter.h"

#include <iterator>

namespace orvan {

ForcedTriggerLimiter::Decision ForcedTriggerLimiter::Decide(std::uint64_t client) {
  if (interval_ms_ == 0) return Decision::Take;
  const std::uint32_t now = clock_.NowMs();
  // Differences of the 32-bit tick count stay right across its wrap.
  const auto since = [now](std::uint32_t then) { return now - then; };
  for (auto it = clients_.begin(); it != clients_.end();) {
    it = since(it->second.last_request_ms) >= interval_ms_ ? clients_.erase(it) : std::next(it);
  }
  const auto found = clients_.find(client);
  if (found == clients_.end()) {
    clients_.emplace(client, ClientState{now, now, false});
    return Decision::Take;
  }
  ClientState& state = found->second;
  // This is refreshed even when the request is ignored, so steady requests keep the episode and
  // its said flag alive.
  state.last_request_ms = now;
  if (since(state.last_taken_ms) >= interval_ms_) {
    state.last_taken_ms = now;
    return Decision::Take;
  }
  if (state.said) return Decision::Ignore;
  state.said = true;
  return Decision::IgnoreAndSay;
}

}  // namespace orvan
