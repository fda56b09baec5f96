// Writes the CP932 tables of pc98/text as C++ (the build runs it once):
// the character of every two-byte pair, and the bytes of every character of
// the Basic Multilingual Plane from U+0080 on, both as the host's iconv
// converts them, so that the programs need no iconv call at start-up.
//   make_cp932_tables OUT.inc
#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool is_lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The bytes iconv makes of in; empty when it refuses.
std::string convert(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::array<char, 16> buffer{};
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buffer.data();
  size_t dst_left = buffer.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return {};
  if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return {};
  return std::string(buffer.data(), buffer.size() - dst_left);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cp932_tables OUT.inc\n");
    return 2;
  }
  iconv_t from_sjis = iconv_open("UTF-32LE", "CP932");
  iconv_t to_sjis = iconv_open("CP932", "UTF-32LE");
  if (from_sjis == reinterpret_cast<iconv_t>(-1) || to_sjis == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "make_cp932_tables: iconv has no CP932\n");
    return 1;
  }
  // Pairs: [lead - 0x80][trail], 0 for none.
  std::vector<uint16_t> pairs(0x80 * 0x100, 0);
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_trail(trail)) continue;
      const std::string out = convert(from_sjis, std::string{static_cast<char>(lead), static_cast<char>(trail)});
      if (out.size() != 4) continue;
      const uint32_t c = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                         static_cast<uint8_t>(out[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(out[3])) << 24;
      if (c > 0xFFFF) {
        std::fprintf(stderr, "make_cp932_tables: %02X%02X is U+%X beyond the BMP\n", lead, trail, c);
        return 1;
      }
      pairs[static_cast<size_t>((lead - 0x80) << 8 | trail)] = static_cast<uint16_t>(c);
    }
  }
  // Characters: the Shift-JIS code (one byte below 100h), 0 for none; in
  // blocks of 256 characters, the empty blocks shared.
  std::vector<std::array<uint16_t, 256>> blocks(1);  // block 0: all empty
  std::array<uint16_t, 256> block_of{};
  for (uint32_t high = 0; high < 0x100; ++high) {
    std::array<uint16_t, 256> block{};
    bool any = false;
    for (uint32_t low = 0; low < 0x100; ++low) {
      const uint32_t c = high << 8 | low;
      if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) continue;
      const std::string in{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), 0, 0};
      const std::string out = convert(to_sjis, in);
      if (out.size() == 1)
        block[low] = static_cast<uint8_t>(out[0]);
      else if (out.size() == 2)
        block[low] = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
      else
        continue;
      any = true;
    }
    if (!any) continue;
    block_of[high] = static_cast<uint16_t>(blocks.size());
    blocks.push_back(block);
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by pc98/text/tools/make_cp932_tables.cpp from the host's iconv.\n");
  std::fprintf(out, "constexpr uint16_t kCp932PairChars[0x80 * 0x100] = {\n");
  for (size_t i = 0; i < pairs.size(); ++i) std::fprintf(out, "%u,%s", pairs[i], i % 16 == 15 ? "\n" : "");
  std::fprintf(out, "};\nconstexpr uint8_t kCp932BlockOf[0x100] = {\n");
  for (size_t i = 0; i < block_of.size(); ++i) std::fprintf(out, "%u,%s", block_of[i], i % 16 == 15 ? "\n" : "");
  std::fprintf(out, "};\nconstexpr uint16_t kCp932Blocks[%zu][0x100] = {\n", blocks.size());
  for (const auto& b : blocks) {
    std::fprintf(out, "{");
    for (size_t i = 0; i < b.size(); ++i) std::fprintf(out, "%u,%s", b[i], i % 16 == 15 ? "\n" : "");
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\n");
  const bool written = std::fclose(out) == 0;
  iconv_close(from_sjis);
  iconv_close(to_sjis);
  if (blocks.size() > 0x100) return 1;
  return written ? 0 : 1;
}
