#pragma once

#include <cstdint>

// The markers of the object archive that experiment files are written in.
namespace ArchiveFormat {
// A count of 0xFFFF or more: this u16, then the count as a u32.
constexpr std::uint16_t kLongCount = 0xFFFF;
// An object tag followed by a class record: schema, name length, name.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// Set in a 16-bit tag that names an already recorded class by its index.
constexpr std::uint16_t kClassTagBit = 0x8000;
// A 32-bit tag follows, for indices too large for 15 bits.
constexpr std::uint16_t kBigIndexTag = 0x7FFF;
// Set in a 32-bit tag that names a class (clear: an earlier object).
constexpr std::uint32_t kBigClassTagBit = 0x8000'0000;
}  // namespace ArchiveFormat
