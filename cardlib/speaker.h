#pragma once

#include <functional>
#include <memory>

#include "platform/portio/port_io.h"

namespace orvan::zephrin {

// The PC speaker through the interval timer's channel 2 and the gate port.
class Speaker {
 public:
  static constexpr unsigned long kDivisorClock = 1190000;
  using PortOpener = std::function<std::unique_ptr<portio::PortIo>()>;

  explicit Speaker(PortOpener open_ports) : open_ports_(std::move(open_ports)) {}

  // True when the ports are usable; once open, the speaker stays open.
  bool Open();
  // Nothing without an open speaker. 0 Hz counts as 1 Hz; only the divisor's
  // low 16 bits reach the timer.
  void ToneOn(unsigned long hertz);
  void ToneOff();

 private:
  PortOpener open_ports_;
  std::unique_ptr<portio::PortIo> ports_;
};

}  // namespace orvan::zephrin
