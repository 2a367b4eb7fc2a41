#pragma once

#include <cstdint>

// The detector card's register map, shared by the station and the library's
// local mode: the PCI 9050 bridge's own registers (address space 0) and the
// card's registers behind it (address space 2, by card address).
namespace orvan::card {

inline constexpr std::uint16_t kVendorId = 0x10B5;
inline constexpr std::uint16_t kDeviceId = 0x9050;

inline constexpr std::uint32_t kBridgeSpace = 0;
inline constexpr std::uint32_t kCardSpace = 2;

inline constexpr std::uint32_t kControlRegister = 0x50;    // bridge CNTRL, 32 bits
inline constexpr std::uint32_t kLocalBaseRegister = 0x14;  // local space 0 base, 32 bits
inline constexpr std::uint32_t kLocalSpaceEnable = 1u << 0;

// Card addresses (16 bits wide). Reads and writes of the same address are
// different registers.
inline constexpr std::uint32_t kFirstDataPort = 0x0;     // read
inline constexpr std::uint32_t kSquelchPort = 0x0;       // write
inline constexpr std::uint32_t kSecondDataPort = 0x2;    // read
inline constexpr std::uint32_t kForceTriggerPort = 0x2;  // write
inline constexpr std::uint32_t kStartPort = 0x4;         // write

// Bits of the bridge control register.
inline constexpr std::uint32_t kCaptureReadyBit = 1u << 2;     // 0 = capture waiting
inline constexpr std::uint32_t kTimestampOptionBit = 1u << 5;  // 0 = GPS installed
inline constexpr std::uint32_t kSquelchLatchBit = 1u << 8;

}  // namespace orvan::card
