/*
 * OpenCard picks the bus card or the simulated one. The simulated card first loads its profile's
 * settings, then takes a file lock so that only one program drives a card at a time, and hands the
 * lock to the SimulatedCard it builds, which owns it from then on. The lock lives beside the
 * profile; when that file cannot be opened, the lock falls back to a name in the user's private
 * lock folder derived from a hash of the lock path, so every program that tries the same profile
 * lands on the same fallback file.
 */
#include "sim/card_opener.h"

#include <cstdint>
#include <cstdio>

#include "platform/profile/profile.h"
#include "platform/sync/instance_lock.h"

namespace orvan::sim {
namespace {

// FNV-1a: a stable name for a profile's fallback lock, the same in every program.
std::uint64_t StableHash(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  // Depends only on the bytes of the text, so the same path always hashes to the same value in any
  // program.
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

std::unique_ptr<pci::CardLock> LockSimulatedCard(const std::string& profile_path) {
  const std::string path = SimulatedCardLockPath(profile_path);
  pci::CardLock::LockFailure failure{};
  // A simulated card is one user's: its lock file is private like every file we create.
  constexpr auto kPrivate = pci::CardLock::Sharing::OwnerOnly;
  // Take runs only when there is a path; an empty path is recorded as CannotOpen so the reporting
  // below can tell it apart.
  auto lock = path.empty() ? nullptr : pci::CardLock::Take(path, failure, kPrivate);
  if (path.empty()) failure = pci::CardLock::LockFailure::CannotOpen;
  const std::string folder = InstanceLock::LockFolder();
  // The fallback needs a profile path; an empty profile's lock already lives in the lock folder,
  // so there is nothing to fall back to.
  if (lock == nullptr && failure == pci::CardLock::LockFailure::CannotOpen && !profile_path.empty() &&
      !folder.empty()) {
    // The profile's folder may be read-only; every program falls back to the same name.
    char name[64];
    // Sixteen hex digits of the hash give a 43-character name with its leading slash, well inside
    // the 64-byte buffer.
    std::snprintf(name, sizeof name, "/orvan-simulated-card-%016llx.lock",
                  static_cast<unsigned long long>(StableHash(path)));
    lock = pci::CardLock::Take(folder + name, failure, kPrivate);
  }
  if (lock == nullptr) {
    // HeldElsewhere may come from either attempt; for an empty path LockFolder is asked again,
    // only for the reason it found no folder.
    if (failure == pci::CardLock::LockFailure::HeldElsewhere) {
      std::fprintf(stderr, "simulated card: %s is in use by another program\n", path.c_str());
    } else if (path.empty()) {
      std::string why;
      InstanceLock::LockFolder(&why);
      std::fprintf(stderr, "simulated card: nowhere to keep its lock file: %s\n", why.c_str());
    } else {
      std::fprintf(stderr, "simulated card: cannot create the lock file %s\n", path.c_str());
    }
  }
  return lock;
}

}  // namespace

std::string SimulatedCardLockPath(const std::string& profile_path) {
  if (profile_path.empty()) {
    const std::string folder = InstanceLock::LockFolder();
    return folder.empty() ? std::string() : folder + "/orvan-simulated-card.lock";
  }
  // The lock path follows the resolved profile path, so different spellings of the same profile
  // path that ResolvePath maps to one file share one lock.
  return profile::ResolvePath(profile_path) + ".lock";
}

std::unique_ptr<SimulatedCard> OpenSimulatedCard(const std::string& profile_path, const TickClock& clock,
                                                 UtcClock utc_clock) {
  const SettingsLoad load = LoadSimulatedCardSettings(profile_path);
  if (load.error) {
    std::fprintf(stderr, "simulated card: %s\n", load.error->c_str());
    return nullptr;
  }
  for (const std::string& problem : load.problems) std::fprintf(stderr, "simulated card: %s\n", problem.c_str());
  // A profile that says the card is absent returns empty without a message and without taking a
  // lock.
  if (!load.settings.present) return nullptr;
  auto lock = LockSimulatedCard(profile_path);
  if (lock == nullptr) return nullptr;
  return std::make_unique<SimulatedCard>(load.settings, clock, std::move(utc_clock), std::move(lock));
}

std::unique_ptr<pci::Bridge> OpenCard(const pci::CardSource& source, const TickClock& clock) {
  if (source.kind == pci::CardSource::Kind::Bus) return pci::OpenBusCard();
  // The simulated card gets the default UTC clock from OpenSimulatedCard's default argument.
  return OpenSimulatedCard(source.profile_path, clock);
}

}  // namespace orvan::sim
