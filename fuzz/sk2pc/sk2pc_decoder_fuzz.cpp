// Random SK words through a random code table: the decoder must end the
// text with 0x1A within a bounded number of bytes per word, and never read
// outside its queues; the conversion loop must give the same bytes with
// runs of plain characters taken in bulk as byte by byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sktext/sk_convert.h"
#include "sktext/sk_text_decoder.h"

namespace {

class Bytes : public SkByteSource {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int nextByte() override { return pos_ < size_ ? data_[pos_++] : -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The file's bytes through a decoder, with or without the direct path.
struct Decoding {
  Decoding(const uint8_t* data, size_t size, const CodeTable& table, bool direct)
      : file(data, size), decoder(words, table) {
    decoder.use_direct_path(direct);
    decoder.reset();
  }
  Bytes file;
  SkWordSource words{file};
  SkTextDecoder decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks how much of the input becomes table entries; the
  // entries go into the SK-to-JIS and gaiji regions, the rest is the file.
  if (size < 1) return 0;
  const size_t table_bytes = std::min<size_t>(size - 1, static_cast<size_t>(data[0]) * 64);
  std::vector<uint8_t> image(kCodeTableSize, 0);
  const size_t region = 0x60BE;
  std::memcpy(&image[region], data + 1, std::min(table_bytes, kCodeTableSize - region));
  CodeTable table;
  table.load_image(image);

  // Decoded twice, with and without the direct path for plain characters:
  // both must give the same bytes.
  std::vector<int> out[2];
  const uint8_t* file_data = data + 1 + table_bytes;
  const size_t file_size = size - 1 - table_bytes;
  for (int pass = 0; pass < 2; ++pass) {
    Decoding d(file_data, file_size, table, pass == 0);
    // Each word gives at most a few marks, a character and four digits; a
    // gaiji reference's five digits each as much.
    const size_t cap = (size + 16) * 64;
    for (size_t n = 0;; ++n) {
      if (n == cap) std::abort();  // no end of text: the decoder would hang the converter
      int c = d.decoder.nextByte();
      if (c < 0 || c > 255) std::abort();
      out[pass].push_back(c);
      if (c == 0x1A) break;
    }
  }
  if (out[0] != out[1]) std::abort();

  // The conversion loop under a limit taken from the input.
  const int64_t limit = size > 1 ? static_cast<int64_t>(data[size - 1]) * (data[0] & 1 ? 1 : 97) : 0;
  std::vector<uint8_t> converted[2];
  for (int pass = 0; pass < 2; ++pass) {
    Decoding d(file_data, file_size, table, pass == 0);
    sk2pc_convert_loop(d.decoder, limit,
                       [&](const uint8_t* p, size_t n) { converted[pass].insert(converted[pass].end(), p, p + n); });
  }
  if (converted[0] != converted[1]) std::abort();
  return 0;
}
