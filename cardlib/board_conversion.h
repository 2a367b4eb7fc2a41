#pragma once

#include <cstdint>

#include <zephrin.h>

#include "common/strike_record.h"
#include "platform/pci/bridge.h"

namespace orvan::zephrin {

// The one conversion of card words into the public record, shared by both
// modes so that a local read and a received StrikeRecord of the same words
// give byte-identical records.
inline void ConvertFirstPortWord(std::uint16_t word, std::size_t i, Zephrin_BoardData& out) {
  out.Marker[i] = static_cast<unsigned char>((word >> 8) & 0x01);
  out.Channel1[i] = word & 0xFF;
}

inline void ConvertSecondPortWord(std::uint16_t word, std::size_t i, Zephrin_BoardData& out) {
  out.Channel2[i] = word & 0xFF;
}

// Network mode: from the 2048 bytes of a StrikeRecord.
void ConvertRecord(const std::uint8_t* record_bytes, Zephrin_BoardData& out);
inline void ConvertRecord(const StrikeRecord& record, Zephrin_BoardData& out) {
  ConvertRecord(record.bytes.data(), out);
}

// Local mode: 512 reads of the first data port, then 512 of the second,
// converting while reading.
void ReadBoardData(pci::Bridge& card, Zephrin_BoardData& out);

}  // namespace orvan::zephrin
