/*
 * Fills the table from a byte source in two exact reads and answers gaiji lookups from it. An
 * image in memory takes the same path, wrapped as a source. Loading starts with clear(), so a
 * failed load leaves zeros and a new revision, never the earlier table.
 */
#include "codetable/code_table.h"

#include <algorithm>

namespace {

bool is_jis_byte(unsigned b) { return b >= 0x21 && b <= 0x7E; }

class SpanSource : public CodeTableSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t read(std::span<uint8_t> buffer) override {
    // Past the last byte n is 0, which load() takes as a short read.
    size_t n = std::min(buffer.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

void CodeTable::clear() {
  bytes_.fill(0);
  loaded_ = false;
  ++revision_;
}

bool CodeTable::load(CodeTableSource& source) {
  clear();
  // Read into the table itself; a short read clears what came.
  auto first = std::span<uint8_t>(bytes_).first(kCodeTableFirstRead);
  auto second = std::span<uint8_t>(bytes_).subspan(kCodeTableFirstRead, kCodeTableSecondRead);
  if (source.read(first) != first.size() || source.read(second) != second.size()) {
    clear();
    return false;
  }
  loaded_ = true;
  return true;
}

bool CodeTable::load_image(std::span<const uint8_t> image) {
  SpanSource source(image);
  return load(source);
}

GaijiEntry CodeTable::gaiji(int number) const {
  if (number < kGaijiFirst || number > kGaijiLast) return {};
  uint16_t e = entry(gaiji_offset(number));
  if (e & 0x8000) return {GaijiEntry::kSk, static_cast<uint16_t>(e & 0x7FFF)};
  // Bit 15 is already 0 here, so this only drops bit 7 of the low byte: 74A3h becomes 7423h.
  e &= 0x7F7F;
  if (is_jis_byte(e >> 8) && is_jis_byte(e & 0xFF)) return {GaijiEntry::kJis, e};
  return {};
}
