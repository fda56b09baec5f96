// The state of one virtual PC-9800, shared by every program of a session.
//
// On a PC-98 all programs see the same VRAM, graphics memory, palette, CRT
// mode and DOS tables; a child started by TX5 finds the screen its parent
// left.  MachineState is a plain block of memory with a fixed layout so that
// it can live in a memory-mapped file that every program of a session maps.
// Each subsystem of pc98/ owns one member and its header.
#pragma once

#include <array>
#include <cstdint>

#include "pc98/display/display_state.h"
#include "pc98/dos/dos_state.h"

namespace pc98 {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRowsMax = 25;                         // 80 x 25 words per page
inline constexpr int kTextCells = kTextColumns * kTextRowsMax;  // 2000
inline constexpr int kPlaneBytes = 32000;                       // 640 x 400 dots, 1 bit each
inline constexpr int kFkeyTableBytes = 386;

// Text VRAM: codes at A000h/A100h, attributes at A200h/A300h.
struct TextVram {
  std::array<uint16_t, kTextCells> code;         // A000h, shown page
  std::array<uint16_t, kTextCells> hidden_code;  // A100h
  std::array<uint16_t, kTextCells> attr;         // A200h
  std::array<uint16_t, kTextCells> hidden_attr;  // A300h
};

// Graphics: four planes (blue A800h, red B000h, green B800h, fourth E000h)
// in two pages, the 16-entry palette and the port latches.
enum Plane : int { kPlaneBlue = 0, kPlaneRed = 1, kPlaneGreen = 2, kPlaneFourth = 3 };
struct GraphicsState {
  std::array<std::array<std::array<uint8_t, kPlaneBytes>, 4>, 2> plane;  // [page][plane]
  std::array<uint16_t, 16> palette;                                      // 0x0GRB, 4 bits each
  uint8_t palette_index;                                                 // port A8h latch
  uint8_t access_page;                                                   // port A6h: page the processor sees
  uint8_t display_page;                                                  // port A4h
  uint8_t colour_mode16;                                                 // port 6Ah: 0 8-colour, 1 16-colour
  uint8_t display_on;                                                    // port A2h 0Dh / 0Ch
  uint8_t graphics_mode;                                                 // CRT BIOS graphics display mode parameter
  uint8_t mode_port68;                                                   // last value written to port 68h
  uint8_t charger_port7c;                                                // last value written to port 7Ch
};

// CRT BIOS state.
struct CrtState {
  uint8_t lines20;  // 1 = 20-line mode, 0 = 25-line mode
  uint8_t cursor_visible;
  uint8_t cursor_blink;
  uint8_t reserved;
  uint16_t cursor_offset;  // byte offset into the code plane
};

// Keyboard and console input state.
struct KeyboardState {
  std::array<uint8_t, kFkeyTableBytes> fkey_table;  // DOS function-key strings
  uint8_t fkey_table_valid;                         // 0 until a table is written
  uint8_t break_check;                              // DOS Ctrl-Break flag
  uint8_t stop_hooked;                              // STOP key made harmless
  uint8_t reserved;
};

// Software interrupt vectors programs leave for their children.
struct InterruptState {
  uint16_t int_ff_ax;  // non-zero: interrupt FFh is hooked and answers this AX
  uint16_t reserved;
};

struct MachineState {
  std::array<char, 8> magic;  // "PC98MST"
  uint32_t layout_version;    // kLayoutVersion of the build that made it
  uint32_t size;              // sizeof(MachineState)
  int32_t creator_pid;        // the process that made the state and removes it
  uint32_t generation;        // bumped on every change the display must see
  TextVram text;
  GraphicsState graphics;
  CrtState crt;
  KeyboardState keyboard;
  DosState dos;
  DisplayState display;
  InterruptState interrupts;
};

inline constexpr uint32_t kLayoutVersion = 1;

}  // namespace pc98
