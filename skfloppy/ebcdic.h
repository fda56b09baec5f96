// The EBCDIC of SK floppy labels: one 256-entry permutation between
// ASCII/JIS X 0201 and the EBCDIC stored on cylinder 0, and its inverse.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace skfloppy {

extern const std::array<uint8_t, 256> kAsciiToEbcdic;
extern const std::array<uint8_t, 256> kEbcdicToAscii;

inline uint8_t to_ebcdic(uint8_t c) { return kAsciiToEbcdic[c]; }
inline uint8_t to_ascii(uint8_t c) { return kEbcdicToAscii[c]; }

// Converts every byte in place.
void to_ebcdic(std::span<uint8_t> bytes);
void to_ascii(std::span<uint8_t> bytes);

}  // namespace skfloppy
