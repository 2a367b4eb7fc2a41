/*
 * Reaches any card address through the bridge's movable local window: the base register is pointed
 * at the aligned window start, and the access uses the offset inside that window.
 */
#include "platform/pci/bridge.h"

#include "common/card_registers.h"

namespace orvan::pci {
namespace {

std::uint32_t PointBaseAt(Bridge& bridge, std::uint32_t card_address) {
  std::uint32_t size = bridge.SpaceSize(card::kCardSpace);
  if (size == 0) size = 1;
  // With a 0x1000-byte window, address 0x2345 gives base 0x2000 and offset 0x345.
  const std::uint32_t base = card_address - card_address % size;
  bridge.Write32(card::kBridgeSpace, card::kLocalBaseRegister, base | card::kLocalSpaceEnable);
  return card_address % size;
}

}  // namespace

std::uint16_t ReadLocal16(Bridge& bridge, std::uint32_t card_address) {
  const std::uint32_t offset = PointBaseAt(bridge, card_address);
  return bridge.Read16(card::kCardSpace, offset);
}

void WriteLocal16(Bridge& bridge, std::uint32_t card_address, std::uint16_t value) {
  const std::uint32_t offset = PointBaseAt(bridge, card_address);
  bridge.Write16(card::kCardSpace, offset, value);
}

}  // namespace orvan::pci
