// TX.ENV and the command line at TX5's start.
#include "tx5/shell/startup_config.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "pc98/core/drive_map.h"

#include "pc98/dos/dos.h"
#include "toolkit/env.h"
#include "toolkit/screen.h"
#include "tx5/shell/tx5_state.h"

namespace {

constexpr std::array<uint16_t, 7> kWindowColours = {0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF};

// The window colour taken from TX.ENV at start, -1 when there was none.
int g_window_colour = -1;

// The drive each image argument went into, by its place on the command line.
std::map<int, char> g_image_drives;

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "/O", "/D" (or with "-"): the start screen options; 0 for anything else.
char option_letter(const char* a) {
  if ((a[0] != '/' && a[0] != '-') || !a[1] || a[2]) return 0;
  const char letter = upper(a[1]);
  return letter == 'O' || letter == 'D' ? letter : 0;
}

// "d:", also with a path after it ("c:\work").
bool is_drive_argument(const char* a) { return a[0] && a[1] == ':'; }

template <size_t N>
void set_text(std::array<char, N>& field, const char* text) {
  field.fill(0);
  std::strncpy(field.data(), text, N - 1);
}

// The work file names before TX.ENV is read.
void default_work_files(Tx5State& s) {
  if (!s.sk_work_file[0]) set_text(s.sk_work_file, "A:\\SKTEMP.");
  if (!s.sk_count_file[0]) set_text(s.sk_count_file, "A:\\SKCTEMP.");
}

// Each value is checked by itself, so one out of range does not keep the others from being taken.
void take_lists_and_sort(Tx5State& s, const EnvRecord& r) {
  if (r.list_format <= 2) {
    s.dos_list_format = r.list_format;
    s.sk_list_format = r.list_format;
  }
  if (r.sort_key <= 4) s.sort_order = r.sort_key;
  if (r.sort_descending <= 1) s.sort_descending = r.sort_descending;
}

void apply_start_screen(Tx5State& s, uint16_t start_screen) {
  const int drive = pc98::dos_get_default_drive();
  s.current_drive = drive;
  // Kept as a letter, so drive 1 is stored as 'B'; 0 means that no drive is preselected.
  s.preselected_drive = 'A' + drive;
  // Values above 2 are treated as 0 and lead to the opening title.
  switch (start_screen <= 2 ? start_screen : 0) {
    case 0:  // opening title
      s.preselected_drive = 0;
      s.title_pending = 1;
      break;
    case 1:  // file list of the current directory
      s.direct_entry = 1;
      s.title_pending = 0;
      break;
    case 2:  // drive selection
      s.preselected_drive = 0;
      s.title_pending = 0;
      break;
  }
}

void apply_options(Tx5State& s, int argc, char** argv) {
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    const char* a = argv[i];
    if (const char letter = option_letter(a)) {
      s.preselected_drive = 0;
      s.direct_entry = 0;
      s.title_pending = letter == 'O' ? 1 : 0;
      continue;
    }
    if (const auto image = g_image_drives.find(i); image != g_image_drives.end()) {
      // The drive selection opens with the image's drive chosen.
      s.current_drive = image->second - 'A';
      s.title_pending = 0;
      s.direct_entry = 0;
      continue;
    }
    if (is_drive_argument(a)) {
      int drive = ascii_letter(a[0]) ? upper(a[0]) - 'A' : -1;
      if (drive < 0 || drive >= pc98::dos_drive_count()) drive = pc98::dos_get_default_drive();
      s.preselected_drive = 'A' + drive;
      s.current_drive = drive;
      s.title_pending = 0;
      s.direct_entry = 1;
    }
  }
}

}  // namespace

bool tx5_take_images(int argc, char** argv, std::string* error) {
  g_image_drives.clear();
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    const char* a = argv[i];
    if (option_letter(a) || is_drive_argument(a)) continue;
    if (a[0] == '-' || (a[0] == '/' && a[1] && !a[2])) {
      *error = std::string("unknown option ") + a;
      return false;
    }
    const char letter = pc98::insert_image_before_boot(a, error);
    if (!letter) return false;
    g_image_drives[i] = letter;
  }
  return true;
}

unsigned window_colour_of(int index) {
  return index >= 0 && index < static_cast<int>(kWindowColours.size()) ? kWindowColours[static_cast<size_t>(index)] : 0;
}

void tx5_apply_config(int argc, char** argv) {
  Tx5State& s = tx5();
  default_work_files(s);
  // Reset first, so that when TX.ENV cannot be read tx5_apply_window_colour leaves the palette
  // alone.
  g_window_colour = -1;
  if (!env_load()) return;  // defaults; the command line is not examined
  const EnvRecord& r = env_record();
  if (ascii_letter(r.work_drive[0])) {
    // Only the letter changes: work drive "b" turns "A:\SKTEMP." into "B:\SKTEMP.".
    s.sk_work_file[0] = upper(r.work_drive[0]);
    s.sk_count_file[0] = upper(r.work_drive[0]);
  }
  take_lists_and_sort(s, r);
  apply_start_screen(s, r.start_screen);
  // Runs after the start screen from TX.ENV, so that the command line overrides it.
  apply_options(s, argc, argv);
  if (r.colour_window < kWindowColours.size()) g_window_colour = r.colour_window;
  tx5_apply_window_colour();
}

int tx5_reload_config() {
  if (!env_load()) return 0;
  take_lists_and_sort(tx5(), env_record());
  return 1;
}

void tx5_apply_window_colour() {
  if (g_window_colour >= 0) gfx_set_palette(kWindowColours[static_cast<size_t>(g_window_colour)], 0x000);
}
