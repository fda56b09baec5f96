// TXCOLSET: the attribute table inside TXCOLOR.COM (one byte for each of
// the 188 user characters of JIS rows 76h and 77h), read from the file in
// the current directory, edited in a grid and written back into the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kColourEntries = 188;
inline constexpr size_t kColourSignatureOffset = 38;
inline constexpr size_t kColourTableOffset = 46;
inline constexpr size_t kColourFileMinimum = kColourTableOffset + kColourEntries;  // 234
inline constexpr const char* kColourFile = "TXCOLOR.COM";

struct ColsetState {
  std::array<uint8_t, kColourEntries> table{};
  int cur = 0;  // cursor entry
  int top = 0;  // first entry shown, a multiple of 4
};
ColsetState& colset_state();

// Results of reading and writing the file.
inline constexpr int kColsetOk = 0;
inline constexpr int kColsetMissing = 1;       // cannot be opened
inline constexpr int kColsetWrongVersion = 2;  // no "tbltop", or too short
inline constexpr int kColsetWriteFailed = 3;

// Reads the table of TXCOLOR.COM into the state.
int colset_read();
// Puts the table into TXCOLOR.COM: the file is rebuilt beside and renamed
// over the old one only when written whole, so a failure keeps the old.
int colset_write();

// The JIS code of entry b.
constexpr uint16_t colset_jis(int b) { return static_cast<uint16_t>(0x7621 + (b / 94) * 0x100 + b % 94); }
// The byte an edit stores: 0 for "変更なし", else colour, style bit and 1.
uint8_t colset_byte(int colour, int style);
// The choice indexes an entry is edited with.
int colset_style_of(uint8_t byte);

void colset_draw();
// The grid's keys: -1 after the save confirmation, 0 after the one to quit
// without saving.
int colset_loop();

[[noreturn]] void txcolset_main();
