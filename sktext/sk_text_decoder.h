// SK text decoding: SkWordSource turns the bytes of an SK file into 16-bit
// code words (high byte first) and applies the key expansion; SkTextDecoder
// turns the words into the bytes of a Shift-JIS text, one byte per call,
// through the code table, with mark codes for what has no Shift-JIS form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codetable/code_table.h"

// The bytes of the SK file: nextByte() answers 0-255, or -1 when the file
// has no more data (all data read, or a read the user gave up).
class SkByteSource {
 public:
  virtual ~SkByteSource() = default;
  virtual int nextByte() = 0;
  // Up to n of the next bytes into out (at least one unless there is no
  // more data); a source may hand out fewer, e.g. up to the end of a sector.
  virtual size_t read(uint8_t* out, size_t n);
};

// Mark codes written for SK constructs without a Shift-JIS form.
namespace sk_mark {
inline constexpr uint16_t kOpenA = 0xEBEA, kCloseA = 0xEF6D;
inline constexpr uint16_t kOpenB = 0xEBEB, kCloseB = 0xEF6E;
inline constexpr uint16_t kOpenC = 0xEBE9, kCloseC = 0xEF6F;
inline constexpr uint16_t kUnmapped = 0xEBE8;
inline constexpr uint16_t kDigitSet1 = 0xEBD3;
inline constexpr uint16_t kDigitSet2 = 0xEBD4;
}  // namespace sk_mark

// The bracketed class of an SK word: 0 none, 1 A, 2 B, 3 C.
int sk_word_class(uint16_t word);

class SkWordSource {
 public:
  explicit SkWordSource(SkByteSource& bytes) : bytes_(bytes) {}
  void reset();
  uint16_t nextWord();
  // The next word when it can be taken without any of the word source's
  // rules applying (nothing queued, both bytes at hand, not 0xFFFF, not a
  // 0x2068 to be dropped); false leaves everything as it was.
  bool take_plain(uint16_t* word) {
    if (count_ != 0 || buffer_end_ - buffer_pos_ < 2) return false;
    const auto w = static_cast<uint16_t>(buffer_[buffer_pos_] << 8 | buffer_[buffer_pos_ + 1]);
    if (w == 0xFFFF || (expansion_ && w == 0x2068)) return false;
    buffer_pos_ += 2;
    *word = w;
    return true;
  }
  // Gives back the word takePlain() took.
  void untake() { buffer_pos_ -= 2; }
  // The bytes at hand for taking plain words in bulk: none while anything
  // is queued.  When none are left the next ones are asked for first, just
  // as the next word would ask for them.  takeBytes() consumes whole words.
  std::span<const uint8_t> plain_bytes() {
    if (count_ != 0) return {};
    if (buffer_pos_ == buffer_end_) {
      buffer_pos_ = 0;
      buffer_end_ = bytes_.read(buffer_.data(), buffer_.size());
    }
    return std::span<const uint8_t>(buffer_).subspan(buffer_pos_, buffer_end_ - buffer_pos_);
  }
  void take_bytes(size_t n) { buffer_pos_ += n; }
  // A key expansion is armed: the next 0x2068 is to be dropped.
  bool expansion_armed() const { return expansion_; }

 private:
  uint16_t fetch();
  bool read(uint16_t* word);
  void enqueue(uint16_t word) { queue_[static_cast<size_t>((head_ + count_++) % kQueueSize)] = word; }
  int byte();

  static constexpr int kQueueSize = 13;
  SkByteSource& bytes_;
  std::array<uint16_t, kQueueSize> queue_{};
  int head_ = 0;
  int count_ = 0;
  bool expansion_ = false;  // armed: drop the next 0x2068
  // Bytes taken from the source ahead of the words (never past what the
  // source handed out in one read, so a sector is read when its first word
  // is wanted).
  std::array<uint8_t, 256> buffer_{};
  size_t buffer_pos_ = 0;
  size_t buffer_end_ = 0;
};

class SkTextDecoder {
 public:
  SkTextDecoder(SkWordSource& words, const CodeTable& table) : words_(words), table_(table) {}

  // Called when an SK file is opened (after the table is loaded): clears the
  // decoder and its word source.
  void reset();
  // Next output byte 0-255; 0 may occur (the caller drops it); 0x1A at the
  // end of the text and at every call after it.
  int nextByte();
  // The direct path for plain characters is on by default; off, every word
  // takes the general path (the two must give the same bytes).
  void use_direct_path(bool on) { direct_ = on; }

  // A run of plain characters - words written as just their character,
  // outside any class, mark or reference - decoded straight into out:
  // whole characters only, at most cap bytes, never the repeat marks
  // EC93h/EC94h.  The count written; 0 when the next output is not such a
  // character (nextByte() then gives it).  Interleaving the two calls gives
  // the same bytes as nextByte() alone.
  size_t take_plain_run(uint8_t* out, size_t cap);

 private:
  enum class Kind : uint8_t {
    kReady,  // an output word, high byte then low byte
    kChar,   // the character of an SK word (step W)
    kWord,   // an SK word still to be interpreted
  };
  struct Item {
    Kind kind;
    uint16_t word;
  };

  int emit_word(uint16_t out);
  int write_char(uint16_t word);
  int emit_char(uint16_t word, SkCharacter ch);
  int interpret(uint16_t word);
  int gaiji_reference();
  int take_item();
  void push_front(std::initializer_list<Item> items);
  void push_back(Item item);
  Item pop_front();
  // The output of sub-step 5 for a class word with a character, else step W.
  void queue_bracketed(uint16_t word, int cls, SkCharacter ch);
  uint16_t character_code(SkCharacter ch, uint16_t word) const;

  // The entry of plain_ for w, looked up in the table when not yet known.
  uint16_t plain_of(uint16_t w) {
    if (w >= kPlainWords) return 0;
    const uint16_t known = plain_[w];
    return known != kPlainUnknown ? known : plain_entry(w);
  }
  uint16_t plain_entry(uint16_t w);

  static constexpr int kPendingSize = 8;
  static constexpr size_t kPlainWords = 0x4000;
  static constexpr uint16_t kPlainUnknown = 0xFFFF;  // never an output word
  static constexpr int kReplaySize = 5;

  SkWordSource& words_;
  const CodeTable& table_;

  int owed_ = -1;  // second byte of an output word still to be given
  std::array<Item, kPendingSize> pending_{};
  int pending_head_ = 0;
  int pending_count_ = 0;
  int open_class_ = 0;
  std::array<uint16_t, kReplaySize> replay_{};
  int replay_count_ = 0;
  int replay_next_ = 0;
  uint16_t hex_word_ = 0;
  int hex_pos_ = 0;  // next hexadecimal digit 1-4, 0 idle
  bool ended_ = false;
  bool direct_ = true;
  // The table revision plain_ holds entries of; cleared again at a reset
  // only when the table has changed since.
  bool plain_cleared_ = false;
  uint32_t plain_revision_ = 0;
  // For each word below 0x4000 that, outside a class and a gaiji reference,
  // is written as just its character: that output (a Shift-JIS code, CR LF,
  // or a single byte below 0x100); 0 for every other word and for the
  // repeat marks; kPlainUnknown until first needed.
  std::array<uint16_t, kPlainWords> plain_{};
};
