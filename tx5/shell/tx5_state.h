// TX5's process-wide state: one record, created at start-up and alive
// until exit.  Every screen of the file manager reads and changes it.
#pragma once

#include <array>
#include <cstdint>

// Screen results.
inline constexpr int kScreenEsc = 27;  // 0x001B
inline constexpr int kScreenRet = 0x1C0D;
inline constexpr int kScreenEnd = 3;

// Medium and target kinds.
inline constexpr int kMediumNone = 0;
inline constexpr int kMediumDos = 1;
inline constexpr int kMediumSk = 2;

struct ScreenOrigin {
  int column = 0;
  int row = 1;
};
inline constexpr ScreenOrigin kOriginNormal{0, 1};
inline constexpr ScreenOrigin kOriginTarget{0, 10};

struct Tx5State {
  char start_drive = 'A';                  // DOS default drive at start
  std::array<char, 81> start_directory{};  // "A:\" or "A:\DIR\SUB"
  int current_drive = 0;                   // 0 = A:
  int preselected_drive = 0;               // 0 or a drive letter
  int direct_entry = 0;
  int title_pending = 1;
  int list_height = 13;  // 13 normal, 4 in target mode
  int normal_mode = 1;   // 0 while choosing a destination
  int medium_kind = kMediumNone;
  int target_kind = kMediumNone;
  int dos_list_format = 0;  // 0 details with heading, 1 details, 2 names
  int sk_list_format = 0;
  int sort_order = 2;  // 0 none, 1 date, 2 name, 3 size, 4 extension
  int sort_descending = 0;
  const char* caption = "一覧表示";
  std::array<char, 16> sk_work_file{};   // "A:\SKTEMP."
  std::array<char, 16> sk_count_file{};  // "A:\SKCTEMP."
};

// The one state record of the program.
Tx5State& tx5();

// The caption of the sort order and direction in force, as both file lists
// show it in the title bar ("ファイル名・ABC順" ...).
const char* sort_caption();
