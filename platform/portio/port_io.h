#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One-byte I/O port access, the way the PC speaker is driven: the interval
// timer's channel 2 (ports 0x42, 0x43) and the speaker gate (port 0x61).
namespace orvan::portio {

inline constexpr std::uint16_t kTimerChannel2Port = 0x42;
inline constexpr std::uint16_t kTimerModePort = 0x43;
inline constexpr std::uint16_t kSpeakerGatePort = 0x61;

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint8_t Read8(std::uint16_t port) = 0;
  virtual void Write8(std::uint16_t port, std::uint8_t value) = 0;
};

// The speaker ports of this machine: raw ports when the process may use
// them (CAP_SYS_RAWIO), else the kernel's pcspkr input device driven from a
// model of the three ports. Empty when neither is available.
std::unique_ptr<PortIo> OpenSpeakerPorts();

}  // namespace orvan::portio
