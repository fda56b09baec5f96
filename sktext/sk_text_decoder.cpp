#include "sktext/sk_text_decoder.h"

#include "pc98/text/sjis.h"

namespace {

struct Range {
  uint16_t first, last;
};

constexpr Range kClassA[] = {{0x0111, 0x011F}, {0x0211, 0x021F}, {0x0311, 0x031F}, {0x0411, 0x041F},
                             {0x0A11, 0x0A1F}, {0x0B11, 0x0B1B}, {0x0C11, 0x0C1F}, {0x0D11, 0x0D1B}};
constexpr Range kClassB[] = {{0x0101, 0x010F}, {0x0201, 0x020F}, {0x0301, 0x030F}, {0x0401, 0x0408},
                             {0x0A01, 0x0A0F}, {0x0B01, 0x0B0B}, {0x0C01, 0x0C0F}, {0x0D01, 0x0D0B}};
constexpr Range kClassC[] = {{0x0B61, 0x0B6F}, {0x0B71, 0x0B7F}, {0x0C61, 0x0C6F}, {0x0C71, 0x0C7F},
                             {0x1141, 0x115F}, {0x1241, 0x125F}, {0x1341, 0x135F}, {0x1441, 0x144F},
                             {0x1A61, 0x1A7F}, {0x1B61, 0x1B6F}, {0x3F0F, 0x3F23}};

constexpr uint16_t kOpenMark[] = {0, sk_mark::kOpenA, sk_mark::kOpenB, sk_mark::kOpenC};
constexpr uint16_t kCloseMark[] = {0, sk_mark::kCloseA, sk_mark::kCloseB, sk_mark::kCloseC};

// Key expansion: a key word after twelve 0xFFFF words and its replacement.
struct Expansion {
  uint16_t key;
  uint8_t count;
  uint16_t words[6];
};
constexpr Expansion kExpansions[] = {
    {0x0101, 1, {0x3F01}},
    {0x0106, 1, {0x3F02}},
    {0x0107, 1, {0x3F03}},
    {0x0108, 1, {0x3F08}},
    {0x3413, 2, {0x3F05, 0x2031}},
    {0x3416, 2, {0x3F06, 0x2031}},
    {0x3418, 2, {0x3F07, 0x2031}},
    {0x3414, 2, {0x3F05, 0x2032}},
    {0x3417, 2, {0x3F06, 0x2032}},
    {0x3419, 2, {0x3F07, 0x2032}},
    {0x3411, 3, {0x3F04, 0x2031, 0x2032}},
    {0x341B, 3, {0x3F04, 0x2031, 0x2033}},
    {0x3401, 3, {0x3F04, 0x2031, 0x2034}},
    {0x3406, 3, {0x3F04, 0x2031, 0x2035}},
    {0x3403, 5, {0x3F04, 0x2031, 0x2035, 0x203A, 0x2035}},
    {0x3412, 3, {0x3F04, 0x2032, 0x2032}},
    {0x341C, 3, {0x3F04, 0x2032, 0x2033}},
    {0x3402, 3, {0x3F04, 0x2032, 0x2034}},
    {0x3407, 3, {0x3F04, 0x2032, 0x2035}},
    {0x3404, 5, {0x3F04, 0x2032, 0x2035, 0x203A, 0x2035}},
};
constexpr Expansion kOtherKey = {0, 1, {0x0255}};

constexpr int kKeyRun = 12;  // 0xFFFF words before a key

// The digit of a digit-set word (1-9) and its set (1 or 2); 0 when none.
int digit_set(uint16_t w, int* digit) {
  if (w >= 0x2311 && w <= 0x2319) {
    *digit = w - 0x2310;
    return 1;
  }
  static constexpr uint16_t kSet2[] = {0x231B, 0x231C, 0x231D, 0x231E, 0x231F, 0x2301, 0x2302, 0x2303, 0x2304};
  for (int i = 0; i < 9; ++i)
    if (kSet2[i] == w) {
      *digit = i + 1;
      return 2;
    }
  return 0;
}

bool is_digit_word(uint16_t w) { return w >= 0x2030 && w <= 0x2039; }

}  // namespace

namespace {

// The class of every word below 0x4000, looked up once per word.
template <size_t N>
constexpr void mark(std::array<uint8_t, 0x4000>& map, const Range (&ranges)[N], uint8_t cls) {
  for (const auto& r : ranges)
    for (unsigned w = r.first; w <= r.last; ++w) map[w] = cls;
}
constexpr std::array<uint8_t, 0x4000> make_class_map() {
  std::array<uint8_t, 0x4000> map{};
  // A word belongs to the first class that holds it: C, B, then A on top.
  mark(map, kClassC, 3);
  mark(map, kClassB, 2);
  mark(map, kClassA, 1);
  return map;
}
constexpr std::array<uint8_t, 0x4000> kClassMap = make_class_map();

}  // namespace

int sk_word_class(uint16_t word) { return word < kClassMap.size() ? kClassMap[word] : 0; }

size_t SkByteSource::read(uint8_t* out, size_t n) {
  size_t done = 0;
  for (int c; done < n && (c = nextByte()) >= 0;) out[done++] = static_cast<uint8_t>(c);
  return done;
}

// --- SkWordSource ---

void SkWordSource::reset() {
  head_ = 0;
  count_ = 0;
  expansion_ = false;
  buffer_pos_ = buffer_end_ = 0;
}

int SkWordSource::byte() {
  if (buffer_pos_ == buffer_end_) {
    buffer_pos_ = 0;
    buffer_end_ = bytes_.read(buffer_.data(), buffer_.size());
    if (buffer_end_ == 0) return -1;
  }
  return buffer_[buffer_pos_++];
}

bool SkWordSource::read(uint16_t* word) {
  if (buffer_end_ - buffer_pos_ >= 2) {  // the common case: both bytes at hand
    *word = static_cast<uint16_t>(buffer_[buffer_pos_] << 8 | buffer_[buffer_pos_ + 1]);
    buffer_pos_ += 2;
    return true;
  }
  int hi = byte();
  if (hi < 0) return false;
  int lo = byte();
  if (lo < 0) return false;  // a half word at the end of the data ends it
  *word = static_cast<uint16_t>(hi << 8 | lo);
  return true;
}

uint16_t SkWordSource::fetch() {
  if (count_ > 0) {
    uint16_t w = queue_[static_cast<size_t>(head_)];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    return w;
  }
  uint16_t w = 0;
  if (!read(&w)) return 0xFFFF;
  if (w != 0xFFFF) return w;

  int run = 1;
  while (run < kKeyRun) {
    uint16_t next = 0;
    bool more = read(&next);
    if (!more || next != 0xFFFF) {
      // Not a key: the words read come back in order.
      for (int i = 1; i < run; ++i) enqueue(0xFFFF);
      if (more) enqueue(next);
      return 0xFFFF;
    }
    ++run;
  }
  uint16_t key = 0;
  if (!read(&key)) {
    for (int i = 1; i < kKeyRun; ++i) enqueue(0xFFFF);
    return 0xFFFF;
  }
  const Expansion* e = &kOtherKey;
  for (const auto& x : kExpansions)
    if (x.key == key) e = &x;
  for (int i = 1; i < e->count; ++i) enqueue(e->words[i]);
  expansion_ = true;
  return e->words[0];
}

uint16_t SkWordSource::nextWord() {
  for (;;) {
    uint16_t w = fetch();
    if (expansion_ && w == 0x2068) {
      expansion_ = false;
      continue;
    }
    return w;
  }
}

// --- SkTextDecoder ---

uint16_t SkTextDecoder::plain_entry(uint16_t w) {
  uint16_t out = 0;
  if (w == 0x1000) {
    out = 0x0D0A;
  } else if (w != 0x0000 && w != 0x2000 && w != 0x302E && w != 0x3000 && w != 0x2010 && w != 0x300F &&
             sk_word_class(w) == 0) {
    SkCharacter ch = table_.character(w);
    if (ch.kind != SkCharacter::kNone) out = character_code(ch, w);
  }
  // The repeat marks take the general path, which gives the same bytes,
  // so that runs of plain characters never hold one.
  if (out == 0xEC93 || out == 0xEC94) out = 0;
  plain_[w] = out;
  return out;
}

void SkTextDecoder::reset() {
  if (!plain_cleared_ || plain_revision_ != table_.revision()) {
    plain_.fill(kPlainUnknown);  // each entry is looked up when first met
    plain_cleared_ = true;
    plain_revision_ = table_.revision();
  }
  words_.reset();
  owed_ = -1;
  pending_head_ = 0;
  pending_count_ = 0;
  open_class_ = 0;
  replay_count_ = 0;
  replay_next_ = 0;
  hex_word_ = 0;
  hex_pos_ = 0;
  ended_ = false;
}

void SkTextDecoder::push_front(std::initializer_list<Item> items) {
  for (auto it = items.end(); it != items.begin();) {
    --it;
    if (pending_count_ == kPendingSize) return;  // cannot happen: at most five items wait
    pending_head_ = (pending_head_ + kPendingSize - 1) % kPendingSize;
    pending_[static_cast<size_t>(pending_head_)] = *it;
    ++pending_count_;
  }
}

void SkTextDecoder::push_back(Item item) {
  if (pending_count_ == kPendingSize) return;
  pending_[static_cast<size_t>((pending_head_ + pending_count_) % kPendingSize)] = item;
  ++pending_count_;
}

SkTextDecoder::Item SkTextDecoder::pop_front() {
  Item item = pending_[static_cast<size_t>(pending_head_)];
  pending_head_ = (pending_head_ + 1) % kPendingSize;
  --pending_count_;
  return item;
}

int SkTextDecoder::emit_word(uint16_t out) {
  owed_ = out & 0xFF;
  return out >> 8;
}

uint16_t SkTextDecoder::character_code(SkCharacter ch, uint16_t word) const {
  if (word == 0x1000) return 0x0D0A;
  if (ch.kind == SkCharacter::kJis) return pc98::sjis::from_jis(ch.code);
  return ch.code;  // single byte: a high byte 0, which the caller drops
}

// Step W: the character of an SK word, or the unmapped-code mark and its
// four hexadecimal digits.
int SkTextDecoder::write_char(uint16_t word) { return emit_char(word, table_.character(word)); }

void SkTextDecoder::queue_bracketed(uint16_t word, int cls, SkCharacter ch) {
  if (cls != 0 && ch.kind != SkCharacter::kNone) {
    push_front({{Kind::kReady, kOpenMark[cls]}, {Kind::kReady, character_code(ch, word)}});
    open_class_ = cls;
  } else {
    push_front({{Kind::kChar, word}});
  }
}

int SkTextDecoder::interpret(uint16_t w) {
  if (w == 0x0000 || w == 0xFFFF) {
    ended_ = true;
    return 0x1A;
  }
  if (w == 0x3000 || w == 0x2010) {
    push_front({{Kind::kChar, w}, {Kind::kWord, 0xFFFF}});
    return take_item();
  }
  if (w == 0x300F) return gaiji_reference();

  SkCharacter ch = table_.character(w);
  int digit = 0;
  int set = ch.kind == SkCharacter::kNone ? digit_set(w, &digit) : 0;
  if (set != 0) {
    push_front({{Kind::kReady, set == 1 ? sk_mark::kDigitSet1 : sk_mark::kDigitSet2},
                {Kind::kReady, static_cast<uint16_t>(0x30 + digit)}});
    return take_item();
  }

  int cls = sk_word_class(w);
  if (cls != 0 && ch.kind != SkCharacter::kNone) {
    if (open_class_ == cls) return emit_char(w, ch);
    if (open_class_ != 0) {
      push_front({{Kind::kReady, kCloseMark[open_class_]},
                  {Kind::kReady, kOpenMark[cls]},
                  {Kind::kReady, character_code(ch, w)}});
    } else {
      push_front({{Kind::kReady, kOpenMark[cls]}, {Kind::kReady, character_code(ch, w)}});
    }
    open_class_ = cls;
    return take_item();
  }

  // Any other word: the open class is closed first, then the character; a
  // word without a character gives the close mark, the unmapped-code mark
  // and its four digits in that order.
  if (open_class_ != 0) {
    push_front({{Kind::kReady, kCloseMark[open_class_]}, {Kind::kChar, w}});
    open_class_ = 0;
    return take_item();
  }
  return emit_char(w, ch);
}

// Step W with the character already looked up.
int SkTextDecoder::emit_char(uint16_t w, SkCharacter ch) {
  if (w == 0x1000) return emit_word(0x0D0A);
  switch (ch.kind) {
    case SkCharacter::kSingleByte: return ch.code & 0xFF;
    case SkCharacter::kJis: return emit_word(pc98::sjis::from_jis(ch.code));
    case SkCharacter::kNone: break;
  }
  hex_word_ = w;
  hex_pos_ = 1;
  return emit_word(sk_mark::kUnmapped);
}

int SkTextDecoder::gaiji_reference() {
  int saved_class = open_class_;
  open_class_ = 0;

  int digits = 0;
  int number = 0;
  bool ended = false;  // a word other than a digit ended the number
  uint16_t next = 0;
  while (digits < kReplaySize) {
    uint16_t w = words_.nextWord();
    if (!is_digit_word(w)) {
      next = w;
      ended = true;
      break;
    }
    replay_[static_cast<size_t>(digits++)] = w;
    number = number * 10 + (w - 0x2030);
  }
  if (ended) push_back({Kind::kWord, next});

  if ((digits == 3 || digits == 4) && number >= 100) {
    GaijiEntry g = table_.gaiji(number);
    if (g.kind == GaijiEntry::kJis) {
      uint16_t sjis = pc98::sjis::from_jis(g.code);
      if (saved_class != 0) {
        push_front({{Kind::kReady, kCloseMark[saved_class]}, {Kind::kReady, sjis}});
      } else {
        push_front({{Kind::kReady, sjis}});
      }
      return take_item();
    }
    if (g.kind == GaijiEntry::kSk) {
      queue_bracketed(g.code, sk_word_class(g.code), table_.character(g.code));
      // A class open before the reference is closed so that the marks pair.
      if (saved_class != 0) push_front({{Kind::kReady, kCloseMark[saved_class]}});
      return take_item();
    }
  }

  // Rejected: 0x300F's own character, then the digits as characters.
  replay_count_ = digits;
  replay_next_ = 0;
  push_front({{Kind::kChar, 0x300F}});
  if (saved_class != 0) push_front({{Kind::kReady, kCloseMark[saved_class]}});
  return take_item();
}

// The next queued output: ready words and characters first, then the digits
// of a rejected reference, then the words still to be interpreted.
int SkTextDecoder::take_item() {
  if (pending_count_ > 0 && pending_[static_cast<size_t>(pending_head_)].kind != Kind::kWord) {
    Item item = pop_front();
    return item.kind == Kind::kReady ? emit_word(item.word) : write_char(item.word);
  }
  if (replay_count_ > 0) {
    --replay_count_;
    return write_char(replay_[static_cast<size_t>(replay_next_++)]);
  }
  if (pending_count_ > 0) return interpret(pop_front().word);
  for (;;) {
    uint16_t w = words_.nextWord();
    if (w == 0x2000 || w == 0x302E) continue;
    return interpret(w);
  }
}

int SkTextDecoder::nextByte() {
  if (owed_ >= 0) {
    int b = owed_;
    owed_ = -1;
    return b;
  }
  // Most words are a character outside any class: written straight away.
  if (direct_ && hex_pos_ == 0 && pending_count_ == 0 && replay_count_ == 0 && open_class_ == 0 && !ended_) {
    uint16_t w = 0;
    if (words_.take_plain(&w)) {
      const uint16_t out = plain_of(w);
      if (out > 0xFF) return emit_word(out);
      if (out != 0) return out;
      words_.untake();
    }
  }
  if (ended_) return 0x1A;
  if (hex_pos_ != 0) {
    int nibble = (hex_word_ >> (4 * (4 - hex_pos_))) & 0xF;
    hex_pos_ = hex_pos_ == 4 ? 0 : hex_pos_ + 1;
    return nibble < 10 ? 0x30 + nibble : 0x41 + nibble - 10;  // "0"-"9", "A"-"F"
  }
  return take_item();
}

size_t SkTextDecoder::take_plain_run(uint8_t* out, size_t cap) {
  if (!direct_ || owed_ >= 0 || hex_pos_ != 0 || pending_count_ != 0 || replay_count_ != 0 || open_class_ != 0 ||
      ended_)
    return 0;
  size_t written = 0;
  while (written + 2 <= cap) {
    const std::span<const uint8_t> bytes = words_.plain_bytes();
    const size_t words = bytes.size() / 2;
    if (words == 0) break;
    const bool armed = words_.expansion_armed();
    size_t taken = 0;
    for (; taken < words && written + 2 <= cap; ++taken) {
      const auto w = static_cast<uint16_t>(bytes[2 * taken] << 8 | bytes[2 * taken + 1]);
      const uint16_t code = plain_of(w);
      if (code == 0 || (armed && w == 0x2068)) break;
      // Both bytes stored, the count advanced by the character's length.
      const bool pair = code > 0xFF;
      out[written] = static_cast<uint8_t>(pair ? code >> 8 : code);
      out[written + 1] = static_cast<uint8_t>(code);
      written += pair ? 2 : 1;
    }
    words_.take_bytes(2 * taken);
    if (taken < words) break;  // a word for the general path, or out is full
  }
  return written;
}
