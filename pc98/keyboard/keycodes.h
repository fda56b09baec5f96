// PC-98 keyboard BIOS key codes: scan code in the high byte, character code
// in the low byte, exactly as the read-key function answers them.
#pragma once

#include <cstdint>

namespace pc98::key {

inline constexpr uint16_t kEsc = 0x001B;
inline constexpr uint16_t kBs = 0x0E08;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kRet = 0x1C0D;
inline constexpr uint16_t kSpace = 0x3420;
inline constexpr uint16_t kRollUp = 0x3600;
inline constexpr uint16_t kRollDown = 0x3700;
inline constexpr uint16_t kIns = 0x3800;
inline constexpr uint16_t kDel = 0x3900;
inline constexpr uint16_t kUp = 0x3A00;
inline constexpr uint16_t kLeft = 0x3B00;
inline constexpr uint16_t kRight = 0x3C00;
inline constexpr uint16_t kDown = 0x3D00;
inline constexpr uint16_t kClr = 0x3E00;  // HOME/CLR key
inline constexpr uint16_t kHelp = 0x3F00;
inline constexpr uint16_t kHome = 0xAE00;  // SHIFT+HOME/CLR: the HOME entry of the table
inline constexpr uint16_t kPadMinus = 0x402D;
inline constexpr uint16_t kPadPlus = 0x492B;
inline constexpr uint16_t kCtrlW = 0x1117;
inline constexpr uint16_t kCtrlE = 0x1205;
inline constexpr uint16_t kCtrlR = 0x1312;
inline constexpr uint16_t kCtrlS = 0x1E13;
inline constexpr uint16_t kCtrlD = 0x1F04;
inline constexpr uint16_t kCtrlZ = 0x291A;
inline constexpr uint16_t kCtrlX = 0x2A18;
inline constexpr uint16_t kCtrlC = 0x2B03;
inline constexpr uint16_t kStop = 0x6000;  // STOP key (made harmless)

// f･1 .. f･10 and SHIFT+f･1 .. SHIFT+f･10, n = 1..10.
constexpr uint16_t f(int n) { return static_cast<uint16_t>((0x62 + n - 1) << 8); }
constexpr uint16_t shift_f(int n) { return static_cast<uint16_t>((0x82 + n - 1) << 8); }
// CTRL+f･1 .. CTRL+f･10 (scan codes 92h..9Bh).
constexpr uint16_t ctrl_f(int n) { return static_cast<uint16_t>((0x92 + n - 1) << 8); }

// Scan code of a key that types the ASCII character c on the PC-98 main
// keyboard (0 when the character has no key of its own).
uint8_t scan_code_of(char c);

// The KeyCode of the key that types c (letters, digits, punctuation,
// control codes CTRL+A..CTRL+Z, BS, TAB, RET, ESC, SPACE).
uint16_t key_of_char(char c);

}  // namespace pc98::key
