#include "sim/simulated_card.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/card_registers.h"
#include "sim/capture_builder.h"

namespace orvan::sim {
namespace {

constexpr std::uint32_t kInputBits = card::kCaptureReadyBit | card::kTimestampOptionBit;
// How far a strike time may fall behind the clock before the card stops
// counting each lost strike and simply picks the next one from now.
constexpr int kMostStrikesPerCatchUp = 1000;

bool Aligned(std::uint32_t offset, std::uint32_t width, std::uint32_t window) {
  return offset % width == 0 && offset < window && window - offset >= width;
}

}  // namespace

UtcClock SystemUtcClock() {
  return [] { return std::chrono::system_clock::now(); };
}

RegisterTrace::RegisterTrace(const std::string& path) {
  file_ = std::fopen(path.c_str(), "ae");
  if (file_ == nullptr) {
    std::fprintf(stderr, "simulated card: cannot open trace file %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

RegisterTrace::~RegisterTrace() {
  if (file_ != nullptr) std::fclose(file_);
}

void RegisterTrace::Line(const char* op, std::uint32_t space, std::uint32_t offset, std::uint32_t value) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%s %u 0x%x 0x%x\n", op, space, offset, value);
  std::fflush(file_);
}

SimulatedCard::SimulatedCard(const SimulatedCardSettings& settings, const TickClock& clock, UtcClock utc_clock,
                             std::unique_ptr<pci::CardLock> lock)
    : settings_(settings),
      clock_(clock),
      utc_clock_(std::move(utc_clock)),
      lock_(std::move(lock)),
      timing_random_(settings.seed) {
  if (!settings_.trace_file.empty()) trace_ = std::make_unique<RegisterTrace>(settings_.trace_file);
}

SimulatedCard::~SimulatedCard() = default;

std::uint32_t SimulatedCard::SpaceSize(std::uint32_t space) const {
  if (space == card::kBridgeSpace) return kBridgeWindowSize;
  if (space == card::kCardSpace) return kCardWindowSize;
  return 0;
}

std::optional<std::uint32_t> SimulatedCard::next_strike_ms() const {
  if (!trigger_running_ || settings_.strike_interval_ms == 0) return std::nullopt;
  return next_strike_ms_;
}

std::uint32_t SimulatedCard::Read32(std::uint32_t space, std::uint32_t offset) {
  TakeStrikesDue();
  std::uint32_t value = 0xFFFFFFFFu;
  if (space == card::kBridgeSpace && Aligned(offset, 4, kBridgeWindowSize)) {
    value = offset == card::kControlRegister ? ControlValue() : bridge_registers_[offset / 4];
  }
  Trace("R32", space, offset, value);
  return value;
}

void SimulatedCard::Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) {
  TakeStrikesDue();
  Trace("W32", space, offset, value);
  if (space != card::kBridgeSpace || !Aligned(offset, 4, kBridgeWindowSize)) return;
  if (offset == card::kControlRegister) {
    WriteControl(value);
  } else {
    bridge_registers_[offset / 4] = value;
  }
}

std::uint16_t SimulatedCard::Read16(std::uint32_t space, std::uint32_t offset) {
  TakeStrikesDue();
  std::uint16_t value = 0xFFFF;
  std::uint32_t address = offset;
  if (space == card::kCardSpace && DecodeCardAddress(offset, address)) value = ReadCard(address);
  Trace("R16", space, address, value);
  return value;
}

void SimulatedCard::Write16(std::uint32_t space, std::uint32_t offset, std::uint16_t value) {
  TakeStrikesDue();
  std::uint32_t address = offset;
  const bool reaches_card = space == card::kCardSpace && DecodeCardAddress(offset, address);
  Trace("W16", space, address, value);
  if (reaches_card) WriteCard(address, value);
}

std::uint32_t SimulatedCard::ControlValue() const {
  std::uint32_t value = control_ & ~kInputBits;
  if (armed_) value |= card::kCaptureReadyBit;
  if (!settings_.timestamp_option) value |= card::kTimestampOptionBit;
  return value;
}

void SimulatedCard::WriteControl(std::uint32_t value) {
  const bool latch_rises = (control_ & card::kSquelchLatchBit) == 0 && (value & card::kSquelchLatchBit) != 0;
  control_ = value & ~kInputBits;  // the input pins read the card, not what was written
  if (!latch_rises) return;
  // The rising latch takes the squelch level and re-arms the card, dropping
  // any capture that waits.
  squelch_latched_ = squelch_written_;
  armed_ = true;
}

bool SimulatedCard::DecodeCardAddress(std::uint32_t offset, std::uint32_t& address) const {
  const std::uint32_t base_register = bridge_registers_[card::kLocalBaseRegister / 4];
  const std::uint32_t base = base_register & ~(kCardWindowSize - 1);
  address = base + offset;
  const bool enabled = (base_register & card::kLocalSpaceEnable) != 0;
  // The card decodes only its own window, at card address 0.
  return enabled && base == 0 && Aligned(offset, 2, kCardWindowSize);
}

std::uint16_t SimulatedCard::ReadCard(std::uint32_t address) {
  // Reads past the end of a half start over at its first word, so a reader
  // that reads too much sees the capture again and never leaves the record.
  switch (address) {
    case card::kFirstDataPort:
      return capture_.FirstPortWord(first_port_read_++ % kWordsPerHalf);
    case card::kSecondDataPort:
      return capture_.SecondPortWord(second_port_read_++ % kWordsPerHalf);
    default:
      return 0xFFFF;
  }
}

void SimulatedCard::WriteCard(std::uint32_t address, std::uint16_t value) {
  switch (address) {
    case card::kSquelchPort:
      squelch_written_ = value;
      break;
    case card::kForceTriggerPort:
      Trigger(TriggerKind::Forced);
      break;
    case card::kStartPort:
      ++start_writes_;
      if (!trigger_running_ && settings_.strike_interval_ms != 0) {
        trigger_running_ = true;
        next_strike_ms_ = clock_.NowMs() + DrawStrikeInterval();
      }
      break;
    default:
      break;
  }
}

void SimulatedCard::Trigger(TriggerKind kind) {
  if (!armed_) {
    // The card holds the capture that waits; this trigger is lost and takes no serial number.
    ++triggers_lost_;
    return;
  }
  armed_ = false;
  ++captures_taken_;
  capture_ = BuildCapture(settings_, captures_taken_, kind, utc_clock_());
  first_port_read_ = 0;
  second_port_read_ = 0;
}

void SimulatedCard::TakeStrikesDue() {
  if (!trigger_running_) return;
  const std::uint32_t now = clock_.NowMs();
  // The tick count wraps: a strike is due when it lies no later than now in 32-bit modular time.
  for (int n = 0; static_cast<std::int32_t>(now - next_strike_ms_) >= 0; ++n) {
    if (n == kMostStrikesPerCatchUp) {
      next_strike_ms_ = now + DrawStrikeInterval();
      break;
    }
    Trigger(TriggerKind::Spontaneous);
    next_strike_ms_ += DrawStrikeInterval();
  }
}

std::uint32_t SimulatedCard::DrawStrikeInterval() {
  // Exponential intervals (strikes as a Poisson process), kept between 1 ms
  // and 20 means so that a test knows how far to move its clock.
  const double mean = settings_.strike_interval_ms;
  const double drawn = -mean * std::log1p(-timing_random_.NextUnit());
  return static_cast<std::uint32_t>(std::clamp(drawn, 1.0, 20.0 * mean));
}

void SimulatedCard::Trace(const char* op, std::uint32_t space, std::uint32_t offset, std::uint32_t value) {
  if (trace_ != nullptr) trace_->Line(op, space, offset, value);
}

}  // namespace orvan::sim
