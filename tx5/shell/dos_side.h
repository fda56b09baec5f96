// The DOS side's state: the node table of the directory tree, the file
// list with its selection, the display filter and the find pattern.  One
// record, rebuilt at every entry to the DOS side; copy, move and conversion
// keep a copy of it while the destination is chosen in target mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tx5/shell/tx5_state.h"

inline constexpr int kNodeSlots = 99;  // the last one is scratch
inline constexpr int kNodeMax = 98;
inline constexpr int kDepthMax = 20;
inline constexpr int kTreeLineBytes = 49;
inline constexpr int kTreeShownBytes = 35;
// A directory path DOS can hold: drive, colon and the 64-byte directory
// part with its leading backslash ("D:\" + 63 bytes).  A file name joined to
// it still fits the 80-byte path buffers.
inline constexpr int kDirPathMax = 66;
inline constexpr int kPathBytes = 81;

inline constexpr int kEntryMax = 200;
inline constexpr int kEntryPreviewMax = 26;
inline constexpr int kEntryBytes = 75;
inline constexpr int kHeadingBytes = 27;

struct DirNode {
  std::array<char, kPathBytes> path{};               // "A:\" or "A:\DIR\SUB"
  std::array<char, kTreeLineBytes + 1> tree_line{};  // indentation, connectors, name
  int depth = 0;
};

using FileEntry = std::array<char, kEntryBytes>;

struct FileList {
  std::array<FileEntry, kEntryMax> entries{};
  std::array<uint8_t, kEntryMax> selected{};  // 0 or FFh
  std::array<int, kEntryMax> number{};        // selection number, 1..selected_count
  int count = 0;
  int selected_count = 0;
  int limit = kEntryMax;
};

struct DosSideState {
  std::array<DirNode, kNodeSlots> nodes{};
  int node_count = 0;
  int max_depth = 0;
  int tree_top = 0;
  int tree_row = 0;
  int current = 0;  // the node whose list is shown and whose path operations use
  std::array<char, 12> volume_label{};
  FileList list;
  int list_top = 0;
  int list_cursor = 0;
  std::array<char, 13> filter{'*', '.', '*'};
  std::array<char, 13> find_pattern{'*', '.', '*'};
  bool tree_stale = false;  // a program run from the list may have changed the directories
};

DosSideState& dos_side();

// A typed name that stays inside the directory it is meant for: not empty,
// not "." or "..", no backslash, slash, colon or control byte.
bool is_plain_name(const char* name);

// Directory and file name joined with one backslash ("B:\" + "X" = "B:\X").
std::string join_path(const char* directory, const char* name);
// Number of backslashes of a path, not counting the second byte of a
// two-byte character.
int path_depth(const char* path);
// The length of the longest prefix of s within max_bytes that cuts neither a
// two-byte character nor a graphic escape pair (1Bh and its code).
int text_fit(const char* s, int max_bytes);

// The drive letter of the current drive.
inline char current_drive_letter() { return static_cast<char>('A' + tx5().current_drive); }
