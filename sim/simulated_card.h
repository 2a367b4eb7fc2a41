#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/strike_record.h"
#include "platform/pci/bridge.h"
#include "platform/pci/card_source.h"
#include "platform/sync/tick_clock.h"
#include "sim/capture_stamp.h"
#include "sim/split_mix.h"
#include "sim/simulated_card_settings.h"

namespace orvan::sim {

// Wall-clock (UTC) time for the GPS message of a capture.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
UtcClock SystemUtcClock();

// Appends one line per register access, "OP SPACE OFFSET VALUE", flushed per
// line so that a reader sees each access as soon as it is made.
class RegisterTrace {
 public:
  // Reports on standard error and traces nothing when the file cannot be opened.
  explicit RegisterTrace(const std::string& path);
  ~RegisterTrace();
  RegisterTrace(const RegisterTrace&) = delete;
  RegisterTrace& operator=(const RegisterTrace&) = delete;

  void Line(const char* op, std::uint32_t space, std::uint32_t offset, std::uint32_t value);

 private:
  std::FILE* file_ = nullptr;
};

// A software model of the detector card behind the bridge interface. The
// card is armed when opened; its own trigger runs once the start port has
// been written, with strikes at a mean interval measured on the given clock
// (which must outlive the card). A capture is held until the squelch latch
// bit rises; a strike or a forced trigger that comes meanwhile is lost.
// Not thread-safe: the system drives a card from one thread.
class SimulatedCard final : public pci::Bridge {
 public:
  // The card's own registers sit at card addresses 0 to 5 in the first window
  // of this size; the bridge's registers fill a 128-byte BAR0.
  static constexpr std::uint32_t kCardWindowSize = 16;
  static constexpr std::uint32_t kBridgeWindowSize = 128;
  // Stored bits of the control register after power-up (user pin 2 an output).
  static constexpr std::uint32_t kInitialControl = 0x00000080;

  SimulatedCard(const SimulatedCardSettings& settings, const TickClock& clock,
                UtcClock utc_clock = SystemUtcClock(), std::unique_ptr<pci::CardLock> lock = nullptr);
  ~SimulatedCard() override;

  std::uint32_t Read32(std::uint32_t space, std::uint32_t offset) override;
  void Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) override;
  std::uint16_t Read16(std::uint32_t space, std::uint32_t offset) override;
  void Write16(std::uint32_t space, std::uint32_t offset, std::uint16_t value) override;
  std::uint32_t SpaceSize(std::uint32_t space) const override;

  // What tests and tools may look at.
  std::uint16_t last_squelch_written() const { return squelch_written_; }
  // The level the card took when the latch bit last rose.
  std::uint16_t latched_squelch() const { return squelch_latched_; }
  std::uint32_t captures_taken() const { return captures_taken_; }
  // Strikes and forced triggers that came while a capture waited.
  std::uint32_t triggers_lost() const { return triggers_lost_; }
  std::uint32_t start_writes() const { return start_writes_; }
  bool capture_waiting() const { return !armed_; }
  // Tick time of the next spontaneous strike; empty before the start port
  // write or without spontaneous strikes.
  std::optional<std::uint32_t> next_strike_ms() const;

 private:
  std::uint32_t ControlValue() const;
  void WriteControl(std::uint32_t value);
  // The card address a local access lands on; false when the base register
  // does not select the card's window, so the access never reaches the card.
  bool DecodeCardAddress(std::uint32_t offset, std::uint32_t& address) const;
  std::uint16_t ReadCard(std::uint32_t address);
  void WriteCard(std::uint32_t address, std::uint16_t value);
  void Trigger(TriggerKind kind);
  void TakeStrikesDue();
  std::uint32_t DrawStrikeInterval();
  void Trace(const char* op, std::uint32_t space, std::uint32_t offset, std::uint32_t value);

  SimulatedCardSettings settings_;
  const TickClock& clock_;
  UtcClock utc_clock_;
  std::unique_ptr<pci::CardLock> lock_;
  std::unique_ptr<RegisterTrace> trace_;

  std::uint32_t bridge_registers_[kBridgeWindowSize / 4] = {};
  std::uint32_t control_ = kInitialControl;
  bool armed_ = true;
  StrikeRecord capture_{};
  std::size_t first_port_read_ = 0;
  std::size_t second_port_read_ = 0;
  std::uint16_t squelch_written_ = 0;
  std::uint16_t squelch_latched_ = 0;
  std::uint32_t captures_taken_ = 0;
  std::uint32_t triggers_lost_ = 0;
  std::uint32_t start_writes_ = 0;
  bool trigger_running_ = false;
  std::uint32_t next_strike_ms_ = 0;
  SplitMix64 timing_random_;
};

}  // namespace orvan::sim
