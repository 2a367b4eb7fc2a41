/*
 * A test double in which each call takes the one mutex. A read pops the port's scripted queue,
 * else falls back to the port's fixed value or 0, and is logged with the value it returned. Writes
 * are only logged and never change what reads return.
 */
#include "platform/portio/recording_port_io.h"

namespace orvan::portio {

std::uint8_t RecordingPortIo::Read8(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  std::uint8_t value = 0;
  // operator[] creates an empty queue for an unscripted port, which then simply falls through to
  // the fixed value.
  auto& script = scripts_[port];
  if (!script.empty()) {
    value = script.front();
    script.pop_front();
  } else if (auto it = fixed_.find(port); it != fixed_.end()) {
    value = it->second;
  }
  accesses_.push_back({Op::Read, port, value});
  return value;
}

void RecordingPortIo::Write8(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  accesses_.push_back({Op::Write, port, value});
}

void RecordingPortIo::ScriptReads(std::uint16_t port, std::vector<std::uint8_t> values) {
  std::lock_guard lock(mutex_);
  auto& script = scripts_[port];
  // Appends, so values from repeated calls queue behind those not yet read.
  script.insert(script.end(), values.begin(), values.end());
}

void RecordingPortIo::SetReadValue(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  fixed_[port] = value;
}

std::vector<RecordingPortIo::Access> RecordingPortIo::Accesses() const {
  std::lock_guard lock(mutex_);
  return accesses_;
}

void RecordingPortIo::ClearAccesses() {
  std::lock_guard lock(mutex_);
  accesses_.clear();
}

}  // namespace orvan::portio
