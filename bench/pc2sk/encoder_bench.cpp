// Encoding speed: a text of kanji, kana and ASCII lines that fills most of
// a floppy (about 480,000 characters), through the sample table; and the
// same with class marks, so that the search for a class's words is paid.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "pc98/text/sjis.h"
#include "sktext/sk_text_encoder.h"

namespace {

const CodeTable& table() {
  static const CodeTable kT = [] {
    CodeTable c;
    auto image = build_sample_table();
    c.load_image(image);
    return c;
  }();
  return kT;
}

std::vector<uint8_t> text(bool marks) {
  std::mt19937 rng(1);
  std::vector<uint8_t> out;
  while (out.size() < 950'000) {
    for (int i = 0; i < 40; ++i) {
      if (rng() % 4 == 0) {
        out.push_back(static_cast<uint8_t>('A' + rng() % 26));
      } else {
        const auto jis = static_cast<uint16_t>((0x30 + rng() % 0x1F) << 8 | (0x21 + rng() % 0x5E));
        const uint16_t s = pc98::sjis::from_jis(jis);
        out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
      }
      if (marks && i == 20) out.insert(out.end(), {0xEB, 0xEA, 0x82, 0xA0, 0xEF, 0x6D});
    }
    out.insert(out.end(), {0x0D, 0x0A});
  }
  return out;
}

void encode(benchmark::State& state, bool marks) {
  const std::vector<uint8_t> input = text(marks);
  std::vector<uint16_t> words;
  if (SkTextEncoder(table()).encode(input, words)) {
    state.SkipWithError("the bench text does not encode");
    return;
  }
  for (auto _ : state) {
    SkTextEncoder encoder(table());
    const SkEncodeError e = encoder.encode(input, words);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(words.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void bm_encode_floppy_text(benchmark::State& state) { encode(state, false); }
void bm_encode_with_class_marks(benchmark::State& state) { encode(state, true); }

}  // namespace

BENCHMARK(bm_encode_floppy_text)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_encode_with_class_marks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
