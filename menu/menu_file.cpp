// TXMENU.DAT: groups of three CR LF lines (slot number, title, command) for
// the used slots in slot order.  Lines of any length are read; a title or a
// command too long for its slot is cut on a character boundary.
#include <cstdio>
#include <cstring>
#include <string>

#include "menu/menu.h"
#include "pc98/dos/dos.h"
#include "toolkit/env.h"
#include "toolkit/message.h"
#include "toolkit/strutil.h"

namespace {

// Next line of text from pos, without its CR/LF; false at the end.
bool next_line(std::string_view text, size_t& pos, std::string_view* line) {
  if (pos >= text.size()) return false;
  size_t end = text.find('\n', pos);
  std::string_view l = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  size_t cr = l.find('\r');
  if (cr != std::string_view::npos) l = l.substr(0, cr);
  *line = l;
  return true;
}

// The slot number of a line as "%d" reads it; 0 when there is none.
int line_number(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value <= 1000; ++i)
    value = value * 10 + (line[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

// Copies whole characters of line into field, at most max bytes, NUL-ended.
template <size_t N>
void store_cut(std::array<char, N>& field, std::string_view line, size_t max) {
  size_t n = 0;
  while (n < line.size()) {
    size_t step = sjis_lead(static_cast<uint8_t>(line[n])) && n + 1 < line.size() ? 2 : 1;
    if (n + step > max) break;
    n += step;
  }
  field.fill(0);
  std::memcpy(field.data(), line.data(), n);
}

std::string g_path;

}  // namespace

const char* menu_file_path() {
  g_path = std::string(env_dir()) + "TXMENU.DAT";
  return g_path.c_str();
}

int menu_parse(std::string_view text) {
  auto& slots = menu_state().slots;
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = MenuSlot{.number = static_cast<uint16_t>(i + 1)};
  size_t pos = 0;
  std::string_view line, title, command;
  while (next_line(text, pos, &line)) {
    int n = line_number(line);
    if (n < 1 || n > kMenuSlots) break;
    if (!next_line(text, pos, &title) || !next_line(text, pos, &command)) {
      msg_confirm("メニューファイルの形式が正しくありません");
      return 0;
    }
    MenuSlot& slot = slots[static_cast<size_t>(n - 1)];
    store_cut(slot.title, title, kMenuTitleBytes);
    store_cut(slot.command, command, kMenuCommandBytes);
  }
  return 1;
}

std::string menu_text() {
  std::string out;
  for (const MenuSlot& slot : menu_state().slots) {
    if (slot.title[0] == 0) continue;
    out += std::to_string(slot.number) + "\r\n";
    out += std::string(slot.title.data()) + "\r\n";
    out += std::string(slot.command.data()) + "\r\n";
  }
  return out;
}

int menu_load() {
  // A fresh installation has no menu yet: an empty one to fill in.
  uint8_t attributes = 0;
  if (pc98::dos_get_attributes(menu_file_path(), &attributes) == pc98::dos_err::kFileNotFound) return menu_parse("");
  std::vector<uint8_t> bytes;
  const bool ok = file_read_whole(menu_file_path(), &bytes) == 1;
  if (!ok || !menu_parse(std::string(bytes.begin(), bytes.end()))) {
    msg_confirm("メニュー登録ファイルが読み込めません");
    return 0;
  }
  return 1;
}

int menu_save() {
  std::string text = menu_text();
  // Written beside the old file, which it replaces only when whole.
  std::string temp = std::string(env_dir()) + "TXMENU.$$$";
  int ok = file_write_all(temp.c_str(), text.data(), text.size());
  if (ok && pc98::dos_replace_file(temp.c_str(), menu_file_path()) != 0) ok = 0;
  if (!ok) {
    pc98::dos_delete(temp.c_str());
    msg_confirm("メニューファイルが保存できません");
  }
  return ok;
}
