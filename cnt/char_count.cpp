#include "cnt/char_count.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pc98/disk/disk_bios.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_file.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/volume.h"
#include "sktext/sk_file_reader.h"
#include "sktext/sk_text_decoder.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"

SkCount count_sk_words(const std::function<uint16_t()>& next) {
  SkCount c;
  int64_t in_line = 0;
  bool line_open = false;
  const auto end_line = [&] {
    c.rows += in_line == 0 ? 1 : (in_line + kSheetColumns - 1) / kSheetColumns;
    ++c.lines;
    in_line = 0;
    line_open = false;
  };
  uint16_t w = next();
  // A text is never longer than a floppy; the bound keeps a bad stream finite.
  for (int guard = 0; guard < 4'000'000; ++guard) {
    if (w == 0x0000 || w == 0xFFFF) break;
    if (w == 0x2000 || w == 0x302E) {
      w = next();
      continue;
    }
    if (w == 0x1000) {
      end_line();
      w = next();
      continue;
    }
    ++c.characters;
    ++in_line;
    line_open = true;
    if (w == 0x3000 || w == 0x2010) break;  // its own character, then the end
    const bool reference = w == 0x300F;
    w = next();
    if (reference)  // the digits of a gaiji number belong to its character
      for (int digits = 0; digits < 5 && w >= 0x2030 && w <= 0x2039; ++digits) w = next();
  }
  if (line_open) end_line();
  return c;
}

bool parse_count_request(const std::string& text, CountRequest* request) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!(line.size() == 1 && line[0] == 0x1A)) lines.push_back(line);
    at = end + 1;
  }
  if (lines.size() < 3 || lines[1].size() != 2 || lines[1][1] != ':') return false;
  CountRequest r;
  r.heading = lines[0];
  r.drive = lines[1][0];
  int n = 0;
  if (std::sscanf(lines[2].c_str(), "%d", &n) != 1 || n < 0 || static_cast<size_t>(n) > lines.size() - 3) return false;
  r.names.assign(lines.begin() + 3, lines.begin() + 3 + n);
  *request = r;
  return true;
}

namespace {

// The reader's reasons as the screen words them.
bool read_dialog(SkReadMessage message, uint8_t daua) {
  switch (message) {
    case SkReadMessage::kFileNotFound: return floppy_message_dialog(daua, FloppyMessage::kFileNotFound);
    case SkReadMessage::kWriteProtected: return floppy_message_dialog(daua, FloppyMessage::kWriteProtected);
    case SkReadMessage::kNoFloppy: return floppy_message_dialog(daua, FloppyMessage::kNoFloppy);
    case SkReadMessage::kNotSkFloppy: break;
  }
  return floppy_message_dialog(daua, FloppyMessage::kNotSkFloppy);
}

std::string count_row(const char* name, const SkCount& c) {
  char row[96];
  std::snprintf(row, sizeof row, "%-11s %9" PRId64 " %7" PRId64 " %7" PRId64, name, c.characters, c.lines, c.sheets());
  return row;
}

constexpr const char* kColumnHeading = "ファイル名      文字数    行数  枚数(400字)";

}  // namespace

std::string count_list_text(const CountRequest& request, const std::vector<CountLine>& lines) {
  std::string out = request.heading + "\r\n" + kColumnHeading + "\r\n";
  SkCount total;
  for (const CountLine& l : lines) {
    if (l.read) {
      out += count_row(l.name.c_str(), l.count);
      total.add(l.count);
    } else {
      out += l.name + "  読み込めません";
    }
    out += "\r\n";
  }
  // The total's sheets are the sum of the files' sheets: each file starts
  // a sheet of its own.
  int64_t sheets = 0;
  for (const CountLine& l : lines) sheets += l.read ? l.count.sheets() : 0;
  SkCount shown = total;
  shown.rows = sheets * kSheetRows;
  out += count_row("合計", shown) + "\r\n";
  return out;
}

namespace {

bool read_dos_text(const std::string& path, std::string* text) {
  return pc98::dos_read_file(path.c_str(), text, 64 * 1024 + 1) == 0;  // 71 names at most
}

bool write_dos_text(const std::string& path, const std::string& text) {
  return pc98::dos_write_file(path.c_str(), text) == 0;
}

// The list on the screen, in the window below the title bar, a page at a
// time; ends with ESC or RET on the last page.
void show_list(const std::string& list) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find("\r\n", at);
    if (end == std::string::npos) end = list.size();
    rows.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  // Rows 5-16 of the list window below TX5's header rows; the guide on 17.
  // Each row is blanked across the whole inside of the frame (columns 1-78)
  // so that nothing of the list underneath, its cursor bar included, shows.
  constexpr int kFirst = 5, kShown = 12;
  size_t top = 0;
  for (;;) {
    for (int i = 0; i < kShown; ++i) {
      scr_locate(1, kFirst + i);
      scr_set_attr(i < 2 && top == 0 ? 0xC1 : 0xE1);
      scr_blanks(78);
      const size_t r = i < 2 ? static_cast<size_t>(i) : top + static_cast<size_t>(i);
      if (r < rows.size() && (i < 2 || r >= 2)) {
        scr_locate(2, kFirst + i);
        scr_puts(rows[r].substr(0, 77).c_str());
      }
    }
    const bool more = top + kShown < rows.size();
    scr_locate(1, kFirst + kShown);
    scr_set_attr(0xA1);
    scr_blanks(78);
    scr_locate(2, kFirst + kShown);
    scr_puts(more ? "<RET>次のページ  <ESC>終了" : "<RET><ESC>終了");
    const uint16_t key = kbd_get();
    const auto ch = static_cast<uint8_t>(key & 0xFF);
    if (ch == 0x1B) return;
    if (ch == 0x0D || key == pc98::key::kDown) {
      if (!more) return;
      top += kShown - 2;
    }
  }
}

}  // namespace

int count_main() {
  const EnvRecord& env = env_record();
  const char work = env.work_drive[0] ? env.work_drive[0] : 'A';
  std::string request_text;
  CountRequest request;
  if (!read_dos_text(skfloppy::sk_work_file2(work), &request_text) || !parse_count_request(request_text, &request)) {
    msg_confirm("作業ファイルが読み込めません <ESC>中止");
    return 1;
  }
  const char letter =
      static_cast<char>(request.drive >= 'a' && request.drive <= 'z' ? request.drive - 32 : request.drive);
  const uint8_t unit = skfloppy::DriveUnit(letter);
  SkFileReader reader(pc98::disk_bios, read_dialog);
  std::vector<CountLine> lines;
  for (const std::string& name : request.names) {
    CountLine line;
    line.name = name;
    const auto sk_name = skfloppy::sk_name_from_display(name);
    if (sk_name && unit != 0 && reader.open(unit, *sk_name) == 0) {
      SkWordSource words(reader);
      words.reset();
      line.count = count_sk_words([&words] { return words.nextWord(); });
      // A count cut short by an unreadable sector is no count.
      line.read = !reader.read_failed();
      reader.close();
    }
    lines.push_back(line);
  }
  const std::string list = count_list_text(request, lines);
  show_list(list);
  std::string list_file(env.count_list_file.data(), strnlen(env.count_list_file.data(), env.count_list_file.size()));
  if (!list_file.empty() && !write_dos_text(list_file, list)) msg_confirm("集計リストが書き込めません <ESC>中止");
  return 0;
}
