#include "undel/undelete.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "pc98/disk/disk_bios.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "skfloppy/writer.h"
#include "sktext/sk_add.h"
#include "toolkit/disk_retry.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "toolkit/tool_console.h"

using namespace skfloppy;

namespace {

constexpr int kSector = kMfmSectorBytes;

constexpr int kTop = 3;    // first list row, inside TX5's frame at row 2
constexpr int kRows = 12;  // list rows
constexpr int kPreview = 40;

struct Screen {
  const std::vector<DeletedRun>& runs;
  std::vector<UndeletePick> picks;  // in the order picked
  std::vector<std::string> previews;
  int cursor = 0;
  int top = 0;
};

int pick_of(const Screen& s, int run) {
  for (size_t i = 0; i < s.picks.size(); ++i)
    if (s.picks[i].run == run) return static_cast<int>(i);
  return -1;
}

void draw(const Screen& s) {
  scr_set_attr(0xE1);
  scr_locate(2, kTop);
  scr_puts("番号  開始  終了  ｾｸﾀ  ﾌｧｲﾙ名       先頭の文字");
  for (int i = 0; i < kRows; ++i) {
    const int r = s.top + i;
    scr_locate(2, kTop + 1 + i);
    scr_set_attr(r == s.cursor ? 0xE5 : 0xE1);
    scr_blanks(77);
    if (r >= static_cast<int>(s.runs.size())) continue;
    const DeletedRun& run = s.runs[static_cast<size_t>(r)];
    const int p = pick_of(s, r);
    const auto b = cchss_from_linear(run.first), e = cchss_from_linear(run.last);
    char line[160];
    std::snprintf(line, sizeof line, "%c%3d  %.5s %.5s %4d  %-11s  ", p >= 0 ? '*' : ' ', r + 1, b.data(), e.data(),
                  run.last - run.first + 1, p >= 0 ? display_name(s.picks[static_cast<size_t>(p)].name).c_str() : "");
    scr_locate(2, kTop + 1 + i);
    scr_puts(line);
    // The output position stays where it was: the preview goes after the line.
    scr_locate(2 + static_cast<int>(std::strlen(line)), kTop + 1 + i);
    scr_puts(s.previews[static_cast<size_t>(r)].c_str());
  }
  scr_set_attr(0xA1);
  scr_locate(2, kTop + kRows + 1);
  scr_blanks(77);
  scr_locate(2, kTop + kRows + 1);
  scr_puts("<SPACE>選択  <RET>レーベル書込み  <ESC>終了");
}

// The name of a run: typed, upper-cased, not on the floppy or picked yet.
const ConstIndexImage* g_image = nullptr;
const Screen* g_screen = nullptr;

int name_validator(char* text) {
  // An empty field takes the name proposed for the run.
  if (text[0] == '\0') return 1;
  str_upcase_sjis(text);
  SkName n;
  if (!sk_name_from_argument(text, &n)) {
    msg_confirm("ファイル名が正しくありません. 再入力して下さい");
    return 0;
  }
  bool taken = find_file(*g_image, n) >= 0;
  for (const UndeletePick& p : g_screen->picks) taken = taken || normalised_name(p.name) == normalised_name(n);
  if (taken) {
    msg_confirm("同名のファイルがあります. 再入力して下さい");
    return 0;
  }
  return 1;
}

}  // namespace

int undelete_screen(char letter, const CodeTable& table) {
  const uint8_t unit = DriveUnit(letter);
  std::array<uint8_t, kIndexImageBytes> image;
  const int r = ReadIndexCylinder(unit, image);
  if (r == kReadNotSk) msg_confirm("SKフロッピーではありません <ESC>中止");
  if (r != kReadOk) return 1;
  std::vector<DeletedRun> runs;
  // A track at a time; a sector that cannot be read is left out without a
  // question (most of a used floppy's tracks past its files are fill), a
  // drive that is not ready asks.
  std::array<uint8_t, kMfmTrackBytes> track;
  int track_at = -1;  // first linear number of the track held
  const auto reader = [&](int linear, std::span<uint8_t, 256> out) {
    const SectorAddress a = address_from_linear(linear);
    const int first = linear - a.sector + 1;
    if (track_at != first) {
      track_at = -1;
      for (int tries = 64;;) {
        const int s = TransferTrack(unit, 0x56, a.cylinder, a.head, track);
        if (s == 0) {
          track_at = first;
          break;
        }
        if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
        if (s < 0x60 || s > 0x6F) break;
        if (!disk_retry_dialog(unit, static_cast<uint8_t>(s))) return SectorRead::kGaveUp;
      }
    }
    if (track_at == first) {
      std::copy_n(track.begin() + (a.sector - 1) * kSector, kSector, out.begin());
      return SectorRead::kOk;
    }
    // The track did not read whole: this sector alone.
    return read_data_sector(unit, linear, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
  };
  if (!find_deleted_runs(image, reader, &runs)) return 1;
  if (runs.empty()) {
    msg_confirm("削除されたファイルはありません <RET>了解");
    return 0;
  }
  // The program's own display fills the frame TX5 drew at rows 2-17; none
  // of TX5's function keys work here.
  ui_fkey_line(kBlankFkeyLabels);
  scr_set_attr(0xA1);
  for (int row = 2; row <= 17; ++row) {
    scr_locate(0, row);
    scr_blanks(kScreenColumns);
  }
  Screen s{runs, {}, {}, 0, 0};
  for (const DeletedRun& run : runs) s.previews.push_back(undelete_preview(run.data, table, kPreview));
  const ConstIndexImage view(image);
  g_image = &view;
  g_screen = &s;
  const int count = static_cast<int>(runs.size());
  for (;;) {
    draw(s);
    const uint16_t key = kbd_get();
    const auto ch = static_cast<uint8_t>(key & 0xFF);
    if (key == pc98::key::kUp && s.cursor > 0) --s.cursor;
    if (key == pc98::key::kDown && s.cursor + 1 < count) ++s.cursor;
    s.top = std::clamp(s.top, std::max(0, s.cursor - kRows + 1), s.cursor);
    if (ch == 0x1B) return 0;
    if (ch == ' ') {
      if (const int p = pick_of(s, s.cursor); p >= 0) {
        s.picks.erase(s.picks.begin() + p);
      } else {
        std::array<char, 12> typed{};
        const SkName proposed = proposed_undelete_name(view, runs[static_cast<size_t>(s.cursor)]);
        const std::string prompt =
            "復活するファイル名を入力して下さい (空欄: " + display_name(proposed) + "). <ESC>中止";
        if (input_box(2, 14, 11, typed, "", prompt.c_str(), name_validator)) {
          UndeletePick pick{s.cursor, proposed};
          if (typed[0] == '\0' || sk_name_from_argument(typed.data(), &pick.name)) s.picks.push_back(pick);
        }
      }
      if (s.cursor + 1 < count) ++s.cursor;
      s.top = std::clamp(s.top, std::max(0, s.cursor - kRows + 1), s.cursor);
      continue;
    }
    if (key == pc98::key::kRet && !s.picks.empty()) {
      if (!msg_confirm("選択したファイルのレーベルを書き込みます <RET>実行 <ESC>中止")) continue;
      std::vector<int> slots;
      if (!restore_labels(image, runs, s.picks, pc98::calendar_read(), &slots)) {
        msg_confirm("索引シリンダがいっぱいです    <ESC>中止");
        continue;
      }
      // The restored labels land as one: all of them or none.
      for (;;) {
        int status = 0;
        {
          pc98::DiskBatch batch(unit);
          for (const int slot : slots)
            if ((status = write_slot_sector(unit, image, slot)) != 0) break;
          if (status == 0 && !batch.commit()) status = pc98::disk_status::kWriteProtected;
        }
        if (status == 0) break;
        if (!disk_retry_dialog(unit, static_cast<uint8_t>(status))) return 1;
      }
      msg_confirm("ファイルを復活しました <RET>了解");
      return 0;
    }
  }
}
