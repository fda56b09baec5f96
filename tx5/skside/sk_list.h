// The SK file list: the list entries built from the label slots of the
// index cylinder image, their sorting and selection, the list screen with
// its header, formats, cursor and scrolling, the function-key label layers
// that follow the modifier keys, and the SK side entry the dispatcher calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "skfloppy/volume.h"
#include "tx5/shell/tx5_state.h"

// One list entry: the text shown on screen (NUL at byte 74) and the slot.
inline constexpr int kSkEntryBytes = 76;
inline constexpr int kSkEntryMax = skfloppy::kSlotCount;  // 71
namespace sk_entry {
inline constexpr int kName = 0, kDash = 8, kExt = 9, kCount = 13, kAttr = 17, kDate = 24;
inline constexpr int kSize = 33, kPreviewMark = 41, kPreview = 43, kPreviewBytes = 29;
inline constexpr int kPreviewClose = 72, kEnd = 74, kSlot = 75;
}  // namespace sk_entry
using SkEntry = std::array<char, kSkEntryBytes>;

struct SkMark {
  uint8_t selected = 0;  // 0 or FFh
  uint16_t number = 0;   // 1-based selection order, 0 when not selected
};

// Modifier label layers of the function-key row.
enum class SkLabelSet { kPlain, kShift, kCtrl, kGrph };

// The SK list state, process-wide while the SK side runs.  It is a plain
// value: target mode saves a copy and puts it back afterwards.
struct SkListState {
  std::array<SkEntry, kSkEntryMax> entries{};
  std::array<skfloppy::SkName, kSkEntryMax> names{};  // raw label bytes 5-14 per entry
  int count = 0;
  std::array<SkMark, kSkEntryMax> marks{};
  int selected_count = 0;
  int64_t used_total = 0;
  std::array<char, 7> volume_name{};  // six characters and a NUL
  std::array<char, 5> data_type{};    // four characters and a NUL
  int cursor = 0;
  int top = 0;
  SkLabelSet labels_shown = SkLabelSet::kPlain;
};

SkListState& sk_list();

// Display formats.
struct SkFormat {
  int columns;
  int pitch;
  int shown;  // entry characters shown
};
SkFormat sk_format_of(int format);

// Side entry: 0 after ESC, 1 after the list's 0x1C0D, 2 when the drive holds
// no SK floppy or is no SK-capable drive, 3 otherwise.
int SkSideEntry(ScreenOrigin origin);
// Entries, used total, volume name and data type from the shared image;
// clears every selection mark.
void SkBuildList();
// Caption in the title bar, SkBuildList, then the sort of tx5().
void SkSortList();
// 27, 3 or 0x1C0D.
int SkListScreen(ScreenOrigin origin);
// The next key; the function-key row follows SHIFT, CTRL and GRPH meanwhile.
uint16_t SkKeyWait();
// One look at the modifier keys: the function-key row redrawn with the
// layer of the keys held (SHIFT before CTRL before GRPH) when it differs
// from the one shown; true when it was redrawn.  Normal mode only.
bool sk_follow_modifiers();

// Caption of the current sort order and direction.
const char* sk_sort_caption();
// Selection: the number of the newest selection is the count; a deselected
// file's number is taken out and the larger ones close up.
void sk_select(int index);
void sk_deselect(int index);
void sk_clear_marks();
// The list index that carries selection number n (1-based), -1 when none.
int sk_index_of_number(int number);

// The ten on-floppy name bytes and the display name of an entry.
skfloppy::SkName sk_entry_name(int index);
std::string sk_entry_display_name(int index);
// Whether a name read off a floppy may become part of a DOS path: no "\",
// "/", ":", "*", "?", no control bytes, not only dots, not empty.
bool sk_safe_dos_name(std::string_view display_name);

// Drawing (origin of the list screen).
void sk_draw_header(ScreenOrigin origin);
void sk_draw_count(ScreenOrigin origin);
void sk_draw_list(ScreenOrigin origin);
// Scrolls the list so the entry under the cursor is among the rows shown
// now (fewer while target mode holds the lower part) and draws it.
void sk_draw_list_at_cursor(ScreenOrigin origin);
void sk_draw_labels(SkLabelSet set);
// The preview of an entry, loaded when not yet loaded.
void sk_load_preview(int index);
