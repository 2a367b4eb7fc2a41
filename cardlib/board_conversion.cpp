/*
 * Turns one capture into the public Zephrin_BoardData, either from a received record's bytes or by
 * reading the card's two data ports. Both paths go through the shared per-word converters, so the
 * same words fill the same fields the same way.
 */
#include "cardlib/board_conversion.h"

#include "common/card_registers.h"

namespace orvan::zephrin {

void ConvertRecord(const std::uint8_t* record_bytes, Zephrin_BoardData& out) {
  const std::uint8_t* second = record_bytes + kSecondHalfOffset;
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) {
    // Words are little-endian: the bytes 0x34, 0x01 give 0x0134, so Marker[i] is 1 and Channel1[i]
    // is 0x34.
    ConvertFirstPortWord(static_cast<std::uint16_t>(record_bytes[2 * i] | (record_bytes[2 * i + 1] << 8)), i, out);
    ConvertSecondPortWord(static_cast<std::uint16_t>(second[2 * i] | (second[2 * i + 1] << 8)), i, out);
  }
}

void ReadBoardData(pci::Bridge& card, Zephrin_BoardData& out) {
  // The loop count i is the sample index, so the i-th word read from a port lands in sample i.
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) ConvertFirstPortWord(pci::ReadLocal16(card, card::kFirstDataPort), i, out);
  for (std::size_t i = 0; i < kWordsPerHalf; ++i) ConvertSecondPortWord(pci::ReadLocal16(card, card::kSecondDataPort), i, out);
}

}  // namespace orvan::zephrin
