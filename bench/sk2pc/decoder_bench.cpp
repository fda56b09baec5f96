// The SK text decoder alone: a whole floppy's worth of SK words (3,848
// sectors) through the sample table, in memory, byte by byte and through
// the conversion loop.  Target: 200 MB/s of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codetable/sample_table.h"
#include "sktext/sk_convert.h"
#include "sktext/sk_text_decoder.h"

namespace {

class MemoryBytes : public SkByteSource {
 public:
  explicit MemoryBytes(const std::vector<uint8_t>& b) : bytes_(b) {}
  int nextByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  // A sector at a time, as the file reader hands them out.
  size_t read(uint8_t* out, size_t n) override {
    n = std::min({n, bytes_.size() - pos_, size_t{256} - pos_ % 256});
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void rewind() { pos_ = 0; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// Kanji, kana and ASCII from the table, a line end every 40 characters.
std::vector<uint8_t> floppy_text(const CodeTable& table) {
  std::vector<uint16_t> codes;
  for (uint16_t jis : {0x3021, 0x3441, 0x4A38, 0x2422, 0x2473, 0x2543, 0x2341, 0x3B7A, 0x5469})
    codes.push_back(table.entry(jis_to_sk_offset(jis)));
  codes.push_back(table.entry(jis_to_sk_offset(0x41)));
  std::vector<uint8_t> bytes;
  size_t n = 0;
  while (bytes.size() < 3848u * 256 - 2) {
    uint16_t w = ++n % 41 == 0 ? 0x1000 : codes[n % codes.size()];
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  }
  return bytes;
}

// The sample table, a floppy's worth of its text and a decoder over it.
struct FloppyDecoding {
  FloppyDecoding() {
    table.load_image(build_sample_table());
    file = floppy_text(table);
  }
  // Back to the start of the file for the next run.
  SkTextDecoder& again() {
    src.rewind();
    decoder.reset();
    return decoder;
  }
  CodeTable table;
  std::vector<uint8_t> file;
  MemoryBytes src{file};
  SkWordSource words{src};
  SkTextDecoder decoder{words, table};
};

void bm_decode_floppy(benchmark::State& state) {
  FloppyDecoding d;
  int64_t out = 0;
  for (auto _ : state) {
    SkTextDecoder& decoder = d.again();
    int c;
    while ((c = decoder.nextByte()) != 0x1A) {
      benchmark::DoNotOptimize(c);
      ++out;
    }
  }
  state.SetBytesProcessed(out);
}

// The conversion loop as the converter and skdisk run it: plain characters
// taken in runs, the output appended to memory.
void bm_convert_floppy(benchmark::State& state) {
  FloppyDecoding d;
  std::vector<uint8_t> text;
  int64_t out = 0;
  for (auto _ : state) {
    text.clear();
    sk2pc_convert_loop(d.again(), kInteractiveLimit,
                       [&](const uint8_t* bytes, size_t n) { text.insert(text.end(), bytes, bytes + n); });
    benchmark::DoNotOptimize(text.data());
    out += static_cast<int64_t>(text.size());
  }
  state.SetBytesProcessed(out);
}

double min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(bm_decode_floppy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", min);
BENCHMARK(bm_convert_floppy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", min);

}  // namespace

BENCHMARK_MAIN();
