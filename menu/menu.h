// TXMENU: up to 100 user applications (a title and a command line each),
// kept in TXMENU.DAT beside TX.ENV, run through the DOS shell; the file
// manager is left by chaining to TXMENU and comes back by chaining to TX5
// with "/D".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kMenuSlots = 100;
inline constexpr int kMenuTitleBytes = 34;
inline constexpr int kMenuCommandBytes = 50;
inline constexpr int kMenuParameterBytes = 70;

struct MenuSlot {
  uint16_t number = 0;                            // 1..100
  std::array<char, kMenuTitleBytes + 1> title{};  // empty: the slot is free
  std::array<char, kMenuCommandBytes + 1> command{};
};

struct MenuState {
  std::array<MenuSlot, kMenuSlots> slots{};
  bool changed = false;
  int cur = 0;  // cursor index 0..99
  int top = 0;  // first index shown, even
};

MenuState& menu_state();

// The slots from TXMENU.DAT text: 1 on success (also when a number line
// outside 1..100 or the end of the text stops the reading), 0 for a group
// whose title or command line is missing (after its message).
int menu_parse(std::string_view text);
// The file's text for the used slots, lines ended with CR LF.
std::string menu_text();

// env_dir + "TXMENU.DAT".
const char* menu_file_path();
// 1 on success; 0 after "メニュー登録ファイルが読み込めません" or the format
// message.
int menu_load();
// Replaces TXMENU.DAT only when the whole new file was written; 1 on
// success, 0 after "メニューファイルが保存できません" (the old file stays).
int menu_save();

void menu_draw_screen();
void menu_draw_grid();
// The key loop: -1 for back to the file manager, 0 for quit.
int menu_loop();

// The whole program; never returns.
[[noreturn]] void txmenu_main();
