// Builds an SK floppy image (raw format, 1,021,696 bytes) holding one SK
// text file made from a Shift-JIS text through a code table's JIS-to-SK
// entries: test fixtures, demos and benchmarks.
// Usage: make_sk_image IMAGE TABLE TEXT [NAME [SECTORS]]
//   NAME     the SK display name (default MANU0001-01)
//   SECTORS  repeat the text until the file fills this many sectors
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/sjis.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void append_word(std::vector<uint8_t>& out, uint16_t w) {
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w));
}

// CR LF becomes the line end, a character its SK code or its gaiji
// reference; a character without an entry is left out.
void append_text(std::vector<uint8_t>& out, const std::string& text, const CodeTable& table) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if (b == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A) {
      append_word(out, 0x1000);
      ++i;
      continue;
    }
    uint16_t code = b;
    if (pc98::sjis::is_lead(b) && i + 1 < text.size())
      code = pc98::sjis::to_jis(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(text[++i])));
    uint16_t sk = table.entry(jis_to_sk_offset(code));
    if (sk == 0) continue;
    if (sk & 0x8000) {
      append_word(out, 0x300F);
      for (char c : std::to_string(sk & 0x7FFF)) append_word(out, static_cast<uint16_t>(0x2030 + (c - '0')));
      continue;
    }
    append_word(out, sk);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fputs("usage: make_sk_image IMAGE TABLE TEXT [NAME [SECTORS]]\n", stderr);
    return 2;
  }
  CodeTable table;
  std::string table_bytes = read_file(argv[2]);
  if (!table.load_image(std::span(reinterpret_cast<const uint8_t*>(table_bytes.data()), table_bytes.size()))) {
    std::fprintf(stderr, "make_sk_image: %s is no code table\n", argv[2]);
    return 1;
  }
  const std::string text = read_file(argv[3]);
  const char* display = argc > 4 ? argv[4] : "MANU0001-01";
  auto name = skfloppy::sk_name_from_display(display);
  if (!name) {
    std::fprintf(stderr, "make_sk_image: bad SK name %s\n", display);
    return 1;
  }
  const int want_sectors = argc > 5 ? std::atoi(argv[5]) : 0;

  std::vector<uint8_t> data;
  append_text(data, text, table);
  if (want_sectors > 0 && !data.empty()) {
    std::vector<uint8_t> once = data;
    while (data.size() < static_cast<size_t>(want_sectors) * 256) data.insert(data.end(), once.begin(), once.end());
    data.resize(static_cast<size_t>(want_sectors) * 256);
  }
  size_t sectors = (data.size() + 255) / 256;
  if (sectors > static_cast<size_t>(skfloppy::kDataSectors)) {
    std::fputs("make_sk_image: the text does not fit on a floppy\n", stderr);
    return 1;
  }
  data.resize(sectors * 256, 0);

  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  skfloppy::fresh_volume(index, "SAMPLE");
  skfloppy::LabelSlot slot(index, 0);
  auto s = slot.bytes();
  std::fill(s.begin(), s.end(), ' ');
  slot.set_field(0, "HDR1");
  slot.set_name(*name);
  slot.set_field(15, "00");
  slot.set_field(18, "S");
  const int first = skfloppy::kDataFirstLinear;
  const int last = first + static_cast<int>(sectors) - (sectors ? 1 : 0);
  auto cchss = [](int linear) { return std::string(skfloppy::cchss_from_linear(linear).data(), 5); };
  slot.set_field(28, cchss(first));
  slot.set_field(33, "1");
  slot.set_field(34, cchss(last));
  slot.set_field(43, "H");
  slot.set_field(47, "261222");
  slot.set_field(74, cchss(first + static_cast<int>(sectors)));
  skfloppy::to_ebcdic(index);

  std::vector<uint8_t> image(1021696, 0);
  std::copy(index.begin(), index.end(), image.begin());
  // Raw layout: cylinder 0 (3,328 + 6,656 bytes), then 6,656 bytes per track.
  for (size_t i = 0; i < sectors; ++i) {
    size_t linear = static_cast<size_t>(first) + i;
    size_t track = (linear - 1) / 26;
    size_t at = 3328 + (track - 1) * 6656 + ((linear - 1) % 26) * 256;
    std::copy_n(data.begin() + static_cast<long>(i * 256), 256, image.begin() + static_cast<long>(at));
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sk_image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
