#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvan::pci {

// One opened PCI 9050 bridge: 32-bit access to its own registers and 16-bit
// access to a local address space, both by space number and offset within
// the space. Backends: the card on the bus (libpciaccess) and the simulated
// card. Register status results are never checked by callers, so none are
// returned.
class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual std::uint32_t Read32(std::uint32_t space, std::uint32_t offset) = 0;
  virtual void Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) = 0;
  virtual std::uint16_t Read16(std::uint32_t space, std::uint32_t offset) = 0;
  virtual void Write16(std::uint32_t space, std::uint32_t offset, std::uint16_t value) = 0;
  // Size in bytes of an address space window (a power of two).
  virtual std::uint32_t SpaceSize(std::uint32_t space) const = 0;
};

// 16-bit access to the card by card address, the way the driver layer does
// it: point the local space base register at the window holding the address,
// then access the address modulo the window size.
std::uint16_t ReadLocal16(Bridge& bridge, std::uint32_t card_address);
void WriteLocal16(Bridge& bridge, std::uint32_t card_address, std::uint16_t value);

}  // namespace orvan::pci
