#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvan::net {

// Looks host names up on a helper thread of its own, one after the other, so
// the thread that asks never sits in the system's resolver (which can take
// many seconds and cannot be interrupted).
class Resolver {
 public:
  using Done = std::function<void(std::optional<std::uint32_t> address)>;

  Resolver();
  // Never waits for a lookup in progress: the helper is let go, and no
  // answer is delivered once the resolver is gone.
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Any thread. The host is resolved by the station's addressing rule
  // (ResolveIpv4); `done` runs on the helper thread. False, with `done` not
  // called, when the helper thread could not be started.
  bool LookUp(std::string host, Done done);

 private:
  struct State;
  static void Serve(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace orvan::net
