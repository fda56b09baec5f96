// The file contents viewer.
#include "tx5/shell/viewer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/exec.h"
#include "pc98/text/charset.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr int kSlotText = 77;
constexpr char kTabMark = 0x1C;
constexpr char kLineEndMark = 0x1F;
// In the last column of a slot whose line goes on in the next one.  ASCII,
// so that it takes one cell whatever width the terminal gives arrows.
constexpr char kContinuedMark = '>';
constexpr int kContinuedColumn = kViewSlotBytes - 2;
constexpr int kHeaderCells = 70;
constexpr const char* kWorkFile = "$TEMP";
constexpr int kPromptColumn = 2;
constexpr int kPromptRow = 14;
constexpr int kFindWidth = 40;

constexpr const char* kViewerLabels[10] = {"T文頭  ", "B文末  ", "F検索  ", "Mモード", "       ",
                                           "       ", "       ", "       ", "       ", "       "};

// Bytes of a DOS file, read in blocks.
class Reader {
 public:
  explicit Reader(int handle) : handle_(handle) {}
  bool next(uint8_t* b) {
    if (at_ == have_) {
      if (end_ || pc98::dos_read(handle_, buffer_.data(), buffer_.size(), &have_) != 0 || have_ == 0) {
        end_ = true;
        return false;
      }
      at_ = 0;
    }
    *b = buffer_[at_++];
    return true;
  }
  // Gives back the byte next() has just answered.
  void unget() { --at_; }

 private:
  int handle_;
  std::array<uint8_t, 1024> buffer_{};
  size_t have_ = 0, at_ = 0;
  bool end_ = false;
};

bool ends_with(const char* path, const char* suffix) {
  const size_t n = std::strlen(path), m = std::strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

struct ViewState {
  ViewBuffer buffer;
  int top = 0;
  int cursor = 0;
  int column = 0;
  int row = 0;
  std::string name;
  bool marks = true;  // tab and line-end marks shown
  std::array<char, kFindWidth + 1> pattern{};
};

// Slots that hold text: the complete ones and a last line without an end.
int used_slots(const ViewBuffer& b) {
  int n = static_cast<int>(b.slots.size());
  while (n > 0 && b.slots[static_cast<size_t>(n - 1)][0] == 0) --n;
  return n;
}

void draw_line(const ViewState& v, int a) {
  const int row = v.row + 2 + a;
  const int slot = v.top + a;
  char text[kViewSlotBytes + 1] = {};
  if (slot < static_cast<int>(v.buffer.slots.size()))
    std::memcpy(text, v.buffer.slots[static_cast<size_t>(slot)].data(), kViewSlotBytes);
  const int len = static_cast<int>(strnlen(text, 78));
  if (!v.marks) {
    for (int i = 0; i < len; ++i) {
      if (sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < len)
        ++i;
      else if (text[i] == kTabMark || text[i] == kLineEndMark)
        text[i] = ' ';
    }
  }
  scr_set_attr(attr::kCyan);
  scr_locate(v.column, row);
  scr_blanks(78);
  text[len] = 0;
  scr_set_attr(attr::kWhite);
  scr_locate(v.column, row);
  scr_puts(text);
  for (int i = 0; i < len; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (sjis_lead(b) && i + 1 < len) {
      ++i;
    } else if (text[i] == kTabMark) {
      scr_fill_attr(v.column + i, row, 1, attr::kCyan);
    } else if (text[i] == kLineEndMark) {
      scr_fill_attr(v.column + i, row, 1, attr::kYellow);
    }
  }
  if (slot < static_cast<int>(v.buffer.continued.size()) && v.buffer.continued[static_cast<size_t>(slot)]) {
    scr_set_attr(attr::kYellow);
    scr_locate(v.column + kContinuedColumn, row);
    const char mark[2] = {kContinuedMark, 0};
    scr_puts(mark);
  }
}

void draw_all(const ViewState& v) {
  for (int a = 0; a < tx5().list_height; ++a) draw_line(v, a);
}

void draw_header(const ViewState& v) {
  scr_set_attr(attr::kCyan);
  scr_locate(v.column, v.row);
  scr_blanks(kHeaderCells);
  std::string text = "    ファイル名 : " + v.name;
  if (text.size() > static_cast<size_t>(kHeaderCells)) {
    // Whole characters up to the cell before the last, which takes the mark.
    text.resize(static_cast<size_t>(sjis_fit(text.c_str(), kHeaderCells - 1)));
    text.resize(static_cast<size_t>(kHeaderCells - 1), ' ');
    text += kContinuedMark;
  }
  scr_locate(v.column, v.row);
  scr_puts(text.c_str());
  char number[40];
  // Right of the drive line, over the list's file count: the drive line
  // keeps ten drives whole.
  std::snprintf(number, sizeof number, "%17d 行", v.top + v.cursor + 1);
  scr_locate(v.column + 57, v.row - 1);
  scr_puts(number);
}

// Runs an outside converter into the work file; its exit code is not
// examined, and when it cannot be started the work file is simply missing.
void convert(const ViewState& v, const char* program, const char* option, const std::string& path) {
  scr_set_attr(attr::kWhiteBlink);
  scr_locate(v.column, v.row + 2);
  scr_puts("処理中です...");
  pc98::display_flush();
  pc98::dos_delete(kWorkFile);  // a work file left from before is not this file's text
  // The converters are host programs: they get the file's host name.
  std::string host;
  const std::string argument = pc98::dos_host_path(path.c_str(), false, &host) == 0 ? pc98::utf8_to_sjis(host) : path;
  int code = 0;
  pc98::dos_exec(program, {option, argument, kWorkFile}, pc98::kExecWait, &code);
}

}  // namespace

int view_load(const char* path, ViewBuffer& buffer) {
  buffer.slots.clear();
  buffer.continued.clear();
  buffer.lines = 0;
  buffer.cut = false;
  int handle = -1;
  if (pc98::dos_open(path, pc98::kOpenRead, &handle) != 0) return 0;
  Reader in(handle);
  bool end = false;
  bool full = false;  // the last slot ended because it was full, not at a line end
  for (int s = 0; !end; ++s) {
    uint8_t b = 0;
    if (!in.next(&b) || b == 0x1A) break;
    if (full) buffer.continued.back() = true;
    if (s == kViewSlots) {
      buffer.cut = true;
      break;
    }
    char* slot = buffer.slots.emplace_back().data();
    buffer.slots.back().fill(0);
    buffer.continued.push_back(false);
    full = false;
    int n = 0;
    bool trail_next = false;  // the byte to come is the second of a character
    for (bool first = true;; first = false) {
      if (!first && (!in.next(&b) || b == 0x1A)) {
        end = true;
        break;
      }
      if (b == '\r' || b == '\n') {
        // CR takes the byte after it (the LF of CR LF); a lone LF ends a
        // line as well.
        uint8_t dropped = 0;
        if (b == '\r') in.next(&dropped);
        slot[n++] = kLineEndMark;
        slot[n++] = ' ';
        ++buffer.lines;
        break;
      }
      const bool lead = !trail_next && sjis_lead(b);
      if (lead && n == kSlotText - 1) {
        // A two-byte character that would take the last column, where the
        // continued mark goes, starts the next slot instead.
        in.unget();
        slot[n++] = ' ';
      } else {
        slot[n++] = b == '\t' ? kTabMark : static_cast<char>(b);
        trail_next = lead;
      }
      if (n == kSlotText) {
        slot[n++] = ' ';
        ++buffer.lines;
        full = true;
        break;
      }
    }
  }
  pc98::dos_close(handle);
  if (buffer.cut) {
    // The note is a line of its own, so that the end of the view says it.
    char note[kViewSlotBytes] = {};
    std::snprintf(note, sizeof note, "** この先は表示できません (先頭の %d 行まで) **", kViewSlots);
    auto& slot = buffer.slots.emplace_back();
    buffer.continued.push_back(false);
    slot.fill(0);
    std::memcpy(slot.data(), note, std::strlen(note));
    ++buffer.lines;
  }
  return 1;
}

namespace {

// The line index shown at the cursor, scrolling only when it is out of view.
void show_line(ViewState& v, int line, int h) {
  if (line < v.top || line >= v.top + h) v.top = std::max(0, std::min(line, used_slots(v.buffer) - h));
  v.top = std::min(v.top, line);
  v.cursor = line - v.top;
}

// Does slot i hold the pattern, starting on a character?
bool slot_has(const ViewState& v, int i, const char* pattern) {
  const char* text = v.buffer.slots[static_cast<size_t>(i)].data();
  const size_t len = strnlen(text, kViewSlotBytes), m = std::strlen(pattern);
  for (size_t at = 0; at + m <= len; ++at) {
    if (std::memcmp(text + at, pattern, m) == 0) return true;
    if (sjis_lead(static_cast<uint8_t>(text[at])) && at + 1 < len) ++at;
  }
  return false;
}

// F: asks for a string and puts the cursor on the next line holding it,
// going on from the first line after the last.
void find(ViewState& v, int h) {
  std::array<char, kFindWidth + 1> typed{};
  scr_save_page();
  const bool taken = input_box(kPromptColumn, kPromptRow, kFindWidth, typed, v.pattern.data(),
                               "検索する文字列を入力して下さい<ESC>中止", nullptr) != 0;
  scr_restore_page();
  if (!taken || !typed[0]) return;
  v.pattern = typed;
  const int n = used_slots(v.buffer);
  const int from = v.top + v.cursor;
  for (int step = 1; step <= n; ++step) {
    const int i = (from + step) % n;
    if (slot_has(v, i, typed.data())) {
      show_line(v, i, h);
      return;
    }
  }
  msg_confirm("指定した文字列が見つかりません");
}

}  // namespace

void view_file(ScreenOrigin origin, const char* path, const char* display_name) {
  const auto v = std::make_unique<ViewState>();
  v->column = origin.column + 1;
  v->row = origin.row + 2;
  v->name = display_name ? display_name : path;
  std::string source = path;
  bool converted = false;
  if (ends_with(source.c_str(), ".BUN")) {
    convert(*v, "BTYPE", "-C", source);
    source = kWorkFile;
    converted = true;
  }
  if (ends_with(source.c_str(), ".JSW")) {
    convert(*v, "JSTXT", "-s", source);
    source = kWorkFile;
    converted = true;
  }
  view_load(source.c_str(), v->buffer);
  if (converted) pc98::dos_delete(kWorkFile);

  const int h = tx5().list_height;
  const int n = v->buffer.lines;
  draw_all(*v);
  ui_title_bar("ファイル内容表示", nullptr);
  ui_fkey_line(kViewerLabels);
  for (;;) {
    draw_line(*v, v->cursor);
    draw_header(*v);
    scr_fill_attr(v->column, v->row + 2 + v->cursor, 78, attr::kWhiteReverse);
    const KeyCode k = kbd_get();
    draw_line(*v, v->cursor);
    if (k == key::kEsc) return;
    const char letter = static_cast<char>(k & 0xDF);  // upper case
    const bool is_letter = (k & 0xFF) >= 'A';
    if (k == key::f(1) || (is_letter && letter == 'T')) {
      v->top = v->cursor = 0;
      draw_all(*v);
    } else if (k == key::f(2) || (is_letter && letter == 'B')) {
      show_line(*v, std::max(0, used_slots(v->buffer) - 1), h);
      draw_all(*v);
    } else if (k == key::f(3) || (is_letter && letter == 'F')) {
      find(*v, h);
      draw_all(*v);
    } else if (k == key::f(4) || (is_letter && letter == 'M')) {
      v->marks = !v->marks;
      draw_all(*v);
    } else if (k == key::kDown) {
      if (v->cursor + 1 < h) {
        ++v->cursor;
      } else if (v->top + 1 <= n - h) {
        ++v->top;
        draw_all(*v);
      }
    } else if (k == key::kUp) {
      if (v->cursor > 0) {
        --v->cursor;
      } else if (v->top > 0) {
        --v->top;
        draw_all(*v);
      }
    } else if (k == key::kRollUp || k == key::kRollDown) {
      // A page on (ROLL UP) or back; at either end the cursor goes to the
      // first or last row instead.
      const int last_top = std::max(0, n - h);
      const int top = std::clamp(v->top + (k == key::kRollUp ? h : -h), 0, last_top);
      if (top == v->top) v->cursor = k == key::kRollUp ? std::max(0, std::min(h, n - v->top) - 1) : 0;
      v->top = top;
      draw_all(*v);
    }
  }
}
