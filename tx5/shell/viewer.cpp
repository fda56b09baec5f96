// The file contents viewer.
#include "tx5/shell/viewer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/text/charset.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/exec.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr int kSlotText = 77;
constexpr char kTabMark = 0x1C;
constexpr char kLineEndMark = 0x1F;
constexpr const char* kWorkFile = "$TEMP";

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
};

void draw_line(const ViewState& v, int a) {
  const int row = v.row + 2 + a;
  const int slot = v.top + a;
  char text[kViewSlotBytes + 1] = {};
  if (slot < kViewSlots) std::memcpy(text, v.buffer.slots[static_cast<size_t>(slot)].data(), kViewSlotBytes);
  const int len = static_cast<int>(strnlen(text, 78));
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
}

void draw_all(const ViewState& v) {
  for (int a = 0; a < tx5().list_height; ++a) draw_line(v, a);
}

void draw_header(const ViewState& v) {
  scr_set_attr(attr::kCyan);
  scr_locate(v.column, v.row);
  scr_blanks(70);
  std::string text = "    ファイル名 : " + v.name;
  text.resize(static_cast<size_t>(std::min<size_t>(text.size(), 70)));
  scr_locate(v.column, v.row);
  scr_puts(text.c_str());
  char number[40];
  std::snprintf(number, sizeof number, "                    %4d 行", v.top + v.cursor + 1);
  scr_locate(v.column + 50, v.row - 1);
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
  for (auto& slot : buffer.slots) slot.fill(0);
  buffer.lines = 0;
  int handle = -1;
  if (pc98::dos_open(path, pc98::kOpenRead, &handle) != 0) return 0;
  Reader in(handle);
  bool end = false;
  for (int s = 0; s < kViewSlots && !end; ++s) {
    char* slot = buffer.slots[static_cast<size_t>(s)].data();
    int n = 0;
    bool trail_next = false;  // the byte to come is the second of a character
    for (;;) {
      uint8_t b = 0;
      if (!in.next(&b) || b == 0x1A) {
        end = true;
        break;
      }
      if (b == '\r') {
        uint8_t dropped = 0;
        in.next(&dropped);
        slot[n++] = kLineEndMark;
        slot[n++] = ' ';
        ++buffer.lines;
        break;
      }
      const bool lead = !trail_next && sjis_lead(b);
      slot[n++] = b == '\t' ? kTabMark : static_cast<char>(b);
      trail_next = lead;
      if (n == kSlotText) {
        uint8_t t = 0;
        if (lead && in.next(&t)) slot[n++] = static_cast<char>(t);
        else slot[n++] = ' ';
        ++buffer.lines;
        break;
      }
    }
  }
  pc98::dos_close(handle);
  return 1;
}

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
    if (k == key::kDown) {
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
    }
  }
}
