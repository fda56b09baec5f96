// Helpers of the converter tests: SK word streams as byte sources, small
// code tables, and expected output built from words, bytes and text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/sjis.h"
#include "sktext/sk_text_decoder.h"

namespace sktest {

class WordBytes : public SkByteSource {
 public:
  explicit WordBytes(const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w));
    }
  }
  int nextByte() override { return pos < bytes.size() ? bytes[pos++] : -1; }
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

struct TableBuilder {
  std::vector<uint8_t> image = std::vector<uint8_t>(kCodeTableSize, 0);
  TableBuilder& sk(uint16_t code, uint16_t entry) { return put(sk_to_jis_offset(code), entry); }
  TableBuilder& gaiji(int n, uint16_t entry) { return put(gaiji_offset(n), entry); }
  TableBuilder& put(size_t at, uint16_t v) {
    image[at] = static_cast<uint8_t>(v >> 8);
    image[at + 1] = static_cast<uint8_t>(v);
    return *this;
  }
  CodeTable build() const {
    CodeTable t;
    t.load_image(image);
    return t;
  }
};

// Expected output: words (two bytes), single bytes, ASCII text.
struct Out {
  std::vector<uint8_t> bytes;
  Out& w(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Out& b(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Out& s(const std::string& ascii) {
    for (char c : ascii) bytes.push_back(static_cast<uint8_t>(c));
    return *this;
  }
  Out& j(uint16_t jis) { return w(pc98::sjis::from_jis(jis)); }
};

// Decodes until the first 0x1A (included), dropping 0 bytes as the
// conversion loop does; stops after `cap` bytes so that a fault cannot hang.
inline std::vector<uint8_t> decode(const std::vector<uint16_t>& words, const CodeTable& table, bool keep_zero = false,
                                   bool direct = true, size_t cap = 100000) {
  WordBytes src(words);
  SkWordSource ws(src);
  SkTextDecoder dec(ws, table);
  dec.use_direct_path(direct);
  dec.reset();
  std::vector<uint8_t> out;
  while (out.size() < cap) {
    int c = dec.nextByte();
    if (c == 0 && !keep_zero) continue;
    out.push_back(static_cast<uint8_t>(c));
    if (c == 0x1A || c < 0) break;
  }
  return out;
}

}  // namespace sktest
