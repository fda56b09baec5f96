// The code table file: the correspondence between JIS codes and SK codes
// (JIS-to-SK, SK-to-JIS and the external characters, gaiji 100-9999), its
// loading with the two fixed reads and the two lookups the SK-to-DOS
// converter uses.  The table is kept in ordinary memory and read once per
// run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kCodeTableSize = 60706;                                       // 0xED22
inline constexpr size_t kCodeTableFirstRead = 32768;                                  // 0x8000
inline constexpr size_t kCodeTableSecondRead = kCodeTableSize - kCodeTableFirstRead;  // 27,938
inline constexpr size_t kCodeTableNameOffset = 0xED16;
inline constexpr size_t kCodeTableNameSize = 12;
inline constexpr int kGaijiFirst = 100;
inline constexpr int kGaijiLast = 9999;

// Offsets of the entries of one code in the file.
constexpr size_t jis_to_sk_offset(uint16_t k) {
  return k >= 0x100 ? static_cast<size_t>((k & 0xFF00) + (k & 0xFF) * 2 - 0x2142) : static_cast<size_t>(k * 2 + 0x5DC0);
}
constexpr size_t sk_to_jis_offset(uint16_t k) { return static_cast<size_t>((k & 0xFF00) + (k & 0xFF) * 2 + 0x5FBE); }
constexpr size_t gaiji_offset(int n) { return static_cast<size_t>(0x9FBE + (n - kGaijiFirst) * 2); }

// The character of an SK code.
struct SkCharacter {
  enum Kind : uint8_t { kNone, kJis, kSingleByte };
  Kind kind = kNone;
  uint16_t code = 0;  // JIS X 0208 code, or the single byte
};

// The entry of a gaiji number.
struct GaijiEntry {
  enum Kind : uint8_t { kNone, kJis, kSk };
  Kind kind = kNone;
  uint16_t code = 0;  // JIS X 0208 code, or the SK code
};

// Where the loader takes the file's bytes from: read() fills as much of the
// buffer as the file still holds and answers the count.
class CodeTableSource {
 public:
  virtual ~CodeTableSource() = default;
  virtual size_t read(std::span<uint8_t> buffer) = 0;
};

class CodeTable {
 public:
  // Reads exactly 32,768 and then exactly 27,938 bytes; a source that does
  // not deliver both in full leaves no table (all entries none).  Bytes
  // beyond them are never asked for.
  bool load(CodeTableSource& source);
  // The same from a DOS path, through the DOS file services.
  bool load(const char* dos_path);
  // The whole file image (tests, generators): as load() over these bytes.
  bool load_image(std::span<const uint8_t> image);

  bool loaded() const { return loaded_; }
  void clear();
  // Changes whenever the entries may have changed (every clear and load),
  // so that lookups built from the table know when to build again.
  uint32_t revision() const { return revision_; }

  // The 16-bit entry at a file offset, high byte first (0 past the end).
  uint16_t entry(size_t offset) const {
    if (offset + 1 >= bytes_.size()) return 0;
    return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
  }

  // Inline: the decoder asks once per SK word.
  SkCharacter character(uint16_t sk_code) const {
    unsigned row = sk_code >> 8, cell = sk_code & 0xFF;
    if (row < 1 || row > 63 || cell > 0x7F) return {};
    uint16_t e = entry(0x60BE + ((row - 1) * 128 + cell) * 2);
    unsigned hi = e >> 8, lo = e & 0xFF;
    if (hi >= 0x21 && hi <= 0x7E && lo >= 0x21 && lo <= 0x7E) return {SkCharacter::kJis, e};
    if (hi == 0 && ((lo >= 0x20 && lo <= 0x7E) || (lo >= 0xA1 && lo <= 0xDD))) return {SkCharacter::kSingleByte, e};
    return {};
  }
  GaijiEntry gaiji(int number) const;

  std::span<const uint8_t, kCodeTableSize> bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kCodeTableSize> bytes_{};
  bool loaded_ = false;
  uint32_t revision_ = 0;
};
