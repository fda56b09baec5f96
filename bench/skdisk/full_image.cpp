// A full SK floppy as a raw image: 71 text files filling the data area,
// encoded from a Japanese text through the sample table.
// Usage: skdisk_full_image IMAGE
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "sktext/sk_text_encoder.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: skdisk_full_image IMAGE\n", stderr);
    return 2;
  }
  CodeTable table;
  const auto sample = build_sample_table();
  table.load_image(sample);
  // 日本語のテキスト、ｶﾀｶﾅ ABC 123 CR LF
  const std::string line =
      "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\xB6\xC0\xB6\xC5 ABC 123\r\n";
  constexpr int kFiles = skfloppy::kSlotCount;
  constexpr int kSectorsPerFile = skfloppy::kDataSectors / kFiles;  // 54
  std::string text;
  while (text.size() < kSectorsPerFile * 256) text += line;
  std::vector<uint16_t> words;
  SkTextEncoder encoder(table);
  if (encoder.encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words)) return 1;
  std::vector<uint8_t> data = sk_word_bytes(words);
  data.resize(kSectorsPerFile * 256);
  data[data.size() - 2] = 0xFF;  // the end code in the last word
  data[data.size() - 1] = 0xFF;

  std::vector<uint8_t> image(1021696, 0);
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  skfloppy::fresh_volume(index, "FULL");
  auto cchss = [](int linear) { return std::string(skfloppy::cchss_from_linear(linear).data(), 5); };
  for (int f = 0; f < kFiles; ++f) {
    skfloppy::LabelSlot slot(index, f);
    auto s = slot.bytes();
    std::fill(s.begin(), s.end(), ' ');
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d-01", f);
    slot.set_field(0, "HDR1");
    slot.set_name(*skfloppy::sk_name_from_display(name));
    slot.set_field(15, "00");
    slot.set_field(18, "S");
    const int first = skfloppy::kDataFirstLinear + f * kSectorsPerFile;
    const int last = first + kSectorsPerFile - 1;
    slot.set_field(28, cchss(first));
    slot.set_field(33, "1");
    slot.set_field(34, cchss(last));
    slot.set_field(43, "H");
    slot.set_field(47, "261222");
    slot.set_field(74, cchss(last + 1));
    for (int k = 0; k < kSectorsPerFile; ++k) {
      const int n = first + k;
      const size_t offset = 3328 + static_cast<size_t>((n - 1) / 26 - 1) * 6656 + static_cast<size_t>((n - 1) % 26) * 256;
      std::copy(data.begin() + k * 256, data.begin() + (k + 1) * 256, image.begin() + static_cast<long>(offset));
    }
  }
  skfloppy::to_ebcdic(index);
  std::copy(index.begin(), index.end(), image.begin());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
