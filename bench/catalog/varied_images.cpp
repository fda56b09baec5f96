// Full SK floppies with varied Japanese text, for the catalogue's bench:
// COUNT raw images DIR/vNNNNN.img of 71 files filling the data area, each
// file's text drawn from its own seed out of a vocabulary of kanji words
// and kana particles, encoded through the sample table.
// Usage: catalog_varied_images DIR COUNT
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "sktext/sk_text_encoder.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

namespace {

// The Shift-JIS pair of a JIS X 0208 row and column (1-94 each).
std::string sjis(int row, int col) {
  const int s1 = (row + 0x21) / 2 + (row <= 62 ? 0x70 : 0xB0);
  int s2 = row % 2 ? col + 0x3F : col + 0x9E;
  if (row % 2 && s2 >= 0x7F) ++s2;
  return {static_cast<char>(s1), static_cast<char>(s2)};
}

struct Vocabulary {
  std::vector<std::string> words;      // two or three kanji of level 1
  std::vector<std::string> particles;  // kana
};

Vocabulary make_vocabulary() {
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> row(16, 46), col(1, 94), length(2, 3);
  Vocabulary v;
  for (int i = 0; i < 20000; ++i) {
    std::string w;
    for (int n = length(random); n > 0; --n) w += sjis(row(random), col(random));
    v.words.push_back(w);
  }
  for (int c : {46, 47, 82, 11, 40, 43, 12, 38, 66})  // の は を か と に が て も (row 4)
    v.particles.push_back(sjis(4, c));
  return v;
}

// About chars characters of lines of words and particles.
std::string text_of(const Vocabulary& v, unsigned seed, size_t chars) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> word(0, v.words.size() - 1), particle(0, v.particles.size() - 1);
  std::uniform_int_distribution<int> line_words(6, 14);
  std::string text;
  while (text.size() / 2 < chars) {
    for (int n = line_words(random); n > 0; --n) text += v.words[word(random)] + v.particles[particle(random)];
    text += "\x81\x42\r\n";  // 。
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: catalog_varied_images DIR COUNT\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  CodeTable table;
  const auto sample = build_sample_table();
  table.load_image(sample);
  const Vocabulary vocabulary = make_vocabulary();
  constexpr int kFiles = skfloppy::kSlotCount;
  constexpr int kSectorsPerFile = skfloppy::kDataSectors / kFiles;  // 54
  auto cchss = [](int linear) { return std::string(skfloppy::cchss_from_linear(linear).data(), 5); };
  for (int image_number = 0; image_number < count; ++image_number) {
    std::vector<uint8_t> image(1021696, 0);
    std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
    skfloppy::fresh_volume(index, "VARY");
    for (int f = 0; f < kFiles; ++f) {
      const std::string text = text_of(vocabulary, static_cast<unsigned>(image_number * kFiles + f), 7000);
      std::vector<uint16_t> words;
      SkTextEncoder encoder(table);
      if (encoder.encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words)) return 1;
      std::vector<uint8_t> data = sk_word_bytes(words);
      data.resize(kSectorsPerFile * 256);
      data[data.size() - 2] = 0xFF;  // the end code in the last word
      data[data.size() - 1] = 0xFF;
      skfloppy::LabelSlot slot(index, f);
      auto s = slot.bytes();
      std::fill(s.begin(), s.end(), ' ');
      char name[16];
      std::snprintf(name, sizeof name, "V%03dF%02d-01", image_number % 1000, f);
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
        const size_t offset =
            3328 + static_cast<size_t>((n - 1) / 26 - 1) * 6656 + static_cast<size_t>((n - 1) % 26) * 256;
        std::copy(data.begin() + k * 256, data.begin() + (k + 1) * 256, image.begin() + static_cast<long>(offset));
      }
    }
    skfloppy::to_ebcdic(index);
    std::copy(index.begin(), index.end(), image.begin());
    char path[32];
    std::snprintf(path, sizeof path, "/v%05d.img", image_number);
    std::ofstream out(dir + path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) return 1;
  }
  return 0;
}
