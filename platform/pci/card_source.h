#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/pci/bridge.h"

namespace orvan::pci {

// Where a card is looked for: the PCI bus, or a simulated card set up by a
// profile file (an empty path takes every default).
struct CardSource {
  enum class Kind { Bus, Simulated };
  Kind kind = Kind::Bus;
  std::string profile_path;
};

// SKYRANA_SIMULATED_CARD=PROFILE puts the simulated card on the bus.
CardSource CardSourceFromEnvironment();

// An exclusive advisory lock on one card, so that two programs never drive
// it at once. Held for as long as the object lives.
class CardLock {
 public:
  enum class LockFailure { None, HeldElsewhere, CannotOpen };
  // Who may share a new lock file: every user (mode 0666, for the one card on
  // the bus that every user's program reaches), or only its creator (0600).
  enum class Sharing { EveryUser, OwnerOnly };

  // Empty when another holder has the card or the lock file cannot be opened.
  static std::unique_ptr<CardLock> Take(const std::string& lock_path, Sharing sharing = Sharing::EveryUser);
  // The same, telling why it failed.
  static std::unique_ptr<CardLock> Take(const std::string& lock_path, LockFailure& failure,
                                        Sharing sharing = Sharing::EveryUser);
  ~CardLock();
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

 private:
  explicit CardLock(int fd) : fd_(fd) {}
  int fd_;
};

// The first card with vendor 0x10B5, device 0x9050 on the bus, opened through
// libpciaccess with BAR0 mapped and BAR2 reachable (I/O or memory). Empty
// when there is none, it cannot be opened, or another program holds it.
std::unique_ptr<Bridge> OpenBusCard();

// Where the lock of the card at this bus address lives:
// /run/lock/skyrana-<domain:bus:dev.func>.lock, or /tmp when /run/lock cannot be written.
std::string BusCardLockPath(unsigned domain, unsigned bus, unsigned dev, unsigned func);

}  // namespace orvan::pci
