// Full SK floppies with varied Japanese text, for the catalogue's bench:
// COUNT raw images DIR/vNNNNN.img of 71 files filling the data area, each
// file's text drawn from its own seed out of a vocabulary of kanji words
// and kana particles, encoded through the sample table.
// Usage: catalog_varied_images DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/skdisk/full_volume.h"
#include "codetable/sample_table.h"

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
  for (int image_number = 0; image_number < count; ++image_number) {
    bench_floppy::FullImage image("VARY");
    for (int f = 0; f < bench_floppy::kFiles; ++f) {
      const std::string text =
          text_of(vocabulary, static_cast<unsigned>(image_number * bench_floppy::kFiles + f), 7000);
      const auto data = bench_floppy::file_bytes(table, text);
      if (!data) return 1;
      char name[16];
      std::snprintf(name, sizeof name, "V%03dF%02d-01", image_number % 1000, f);
      image.add(f, name, *data);
    }
    char path[32];
    std::snprintf(path, sizeof path, "/v%05d.img", image_number);
    if (!image.write(dir + path)) return 1;
  }
  return 0;
}
