#include "skdisk/catalog/text_index.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <malloc.h>

namespace skdisk::catalog {

namespace {

constexpr uint32_t kBuckets = 1u << kBucketBits;
constexpr uint32_t kBlocks = kBuckets / kBucketsPerBlock;
// The texts of a segment built in one go: about this many characters,
// so that a builder's postings (about 1.3 bytes a character) stay bounded
// and a search reads few segments.
constexpr int64_t kSegmentChars = 32'000'000;
// A run's new texts are shared among the builders down to segments of
// this many characters: smaller ones cost a length for every bucket.
constexpr int64_t kMinSegmentChars = 8'000'000;
// A segment of at least this many characters is never merged again, so
// that no run rewrites the postings of the ones before; smaller ones
// (the texts of small runs) are merged while an older one is no more than
// kMergeRatio times the texts of those after it.
constexpr int64_t kSealedChars = kMinSegmentChars;
constexpr int64_t kMergeRatio = 4;
// Texts read from the catalogue a batch at a time, each batch a read
// transaction of its own, so that the writer's checkpoints keep the WAL
// small.
constexpr int kTextsPerRead = 64;

// A search narrows its candidates no further once this few are left:
// reading them costs less than another row of the index.
constexpr size_t kFewCandidates = 8;

bool continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

void put_varint(std::vector<uint8_t>* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<uint8_t>(v));
}

uint64_t get_varint(const uint8_t** at, const uint8_t* end) {
  uint64_t v = 0;
  for (int shift = 0; *at < end && shift < 64; shift += 7) {
    const uint8_t b = *(*at)++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return v;
}

// The postings of one block: for each of its buckets the byte length of
// its list, then the text ids as deltas.
std::vector<uint8_t> encode_block(const std::array<std::vector<int64_t>, kBucketsPerBlock>& lists) {
  std::vector<uint8_t> out, list;
  for (const auto& ids : lists) {
    list.clear();
    int64_t previous = 0;
    for (int64_t id : ids) {
      put_varint(&list, static_cast<uint64_t>(id - previous));
      previous = id;
    }
    put_varint(&out, list.size());
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

// The ids of bucket (within its block) appended to ids, or of every
// bucket into lists when lists is given.
void decode_block(std::string_view blob, int bucket, std::vector<int64_t>* ids,
                  std::array<std::vector<int64_t>, kBucketsPerBlock>* lists = nullptr) {
  const auto* at = reinterpret_cast<const uint8_t*>(blob.data());
  const auto* end = at + blob.size();
  for (int b = 0; b < kBucketsPerBlock && at < end; ++b) {
    const uint64_t length = get_varint(&at, end);
    const uint8_t* list_end = at + std::min<uint64_t>(length, static_cast<uint64_t>(end - at));
    std::vector<int64_t>* into = lists ? &(*lists)[static_cast<size_t>(b)] : b == bucket ? ids : nullptr;
    if (into == nullptr) {
      at = list_end;
      continue;
    }
    int64_t id = 0;
    while (at < list_end) {
      id += static_cast<int64_t>(get_varint(&at, list_end));
      into->push_back(id);
    }
    if (!lists) return;
  }
}

// A character's texts within a segment as stored: a list of deltas from
// first - 1 (tag 0), or a bitmap of the segment's ids (tag 1), whichever
// is shorter.  Most characters of a language are in most texts.
std::vector<uint8_t> encode_texts(const std::vector<int64_t>& ids, int64_t first, int64_t last) {
  std::vector<uint8_t> list = {0};
  int64_t previous = first - 1;
  for (int64_t id : ids) {
    put_varint(&list, static_cast<uint64_t>(id - previous));
    previous = id;
  }
  const size_t bitmap_bytes = static_cast<size_t>((last - first) / 8 + 1);
  if (list.size() <= bitmap_bytes + 1) return list;
  std::vector<uint8_t> bitmap(bitmap_bytes + 1, 0);
  bitmap[0] = 1;
  for (int64_t id : ids)
    bitmap[1 + static_cast<size_t>((id - first) / 8)] |= static_cast<uint8_t>(1u << ((id - first) % 8));
  return bitmap;
}

void decode_texts(std::string_view blob, int64_t first, std::vector<int64_t>* ids) {
  if (blob.empty()) return;
  const auto* at = reinterpret_cast<const uint8_t*>(blob.data()) + 1;
  const auto* end = reinterpret_cast<const uint8_t*>(blob.data()) + blob.size();
  if (blob[0] == 1) {
    // Only the set bits are visited: most characters are in most texts,
    // and a search decodes lists of the whole catalogue.
    for (int64_t byte = 0; at + byte < end; ++byte)
      for (unsigned bits = at[byte]; bits != 0; bits &= bits - 1)
        ids->push_back(first + byte * 8 + __builtin_ctz(bits));
    return;
  }
  int64_t id = first - 1;
  while (at < end) {
    id += static_cast<int64_t>(get_varint(&at, end));
    ids->push_back(id);
  }
}

// Many growing byte lists in one arena of fixed chunks, each chunk its
// bytes and the number of the next: no allocation per list (a builder has
// half a million of them), little slack, and all of it let go at once.
class ChunkedLists {
 public:
  explicit ChunkedLists(size_t lists) : head_(lists, 0), tail_(lists, 0), fill_(lists, 0) {}

  void put_varint(size_t list, uint64_t v) {
    while (v >= 0x80) {
      append(list, static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    append(list, static_cast<uint8_t>(v));
  }

  size_t size(size_t list) const {
    if (head_[list] == 0) return 0;
    size_t n = 0;
    for (uint32_t c = head_[list]; c != tail_[list]; c = next(c)) n += kChunkBytes;
    return n + fill_[list];
  }

  void append_to(size_t list, std::vector<uint8_t>* out) const {
    if (head_[list] == 0) return;
    for (uint32_t c = head_[list];; c = next(c)) {
      const uint8_t* bytes = chunk(c);
      if (c == tail_[list]) {
        out->insert(out->end(), bytes, bytes + fill_[list]);
        return;
      }
      out->insert(out->end(), bytes, bytes + kChunkBytes);
    }
  }

 private:
  static constexpr uint32_t kChunkBytes = 28, kChunkSize = kChunkBytes + 4, kChunksPerSlab = 1 << 16;

  void append(size_t list, uint8_t byte) {
    uint32_t t = tail_[list];
    if (t == 0 || fill_[list] == kChunkBytes) {
      const uint32_t c = new_chunk();
      if (t == 0)
        head_[list] = c;
      else
        std::memcpy(chunk(t) + kChunkBytes, &c, 4);
      tail_[list] = t = c;
      fill_[list] = 0;
    }
    chunk(t)[fill_[list]++] = byte;
  }
  uint32_t new_chunk() {
    if (chunks_ / kChunksPerSlab == slabs_.size())
      slabs_.push_back(std::make_unique<uint8_t[]>(size_t{kChunksPerSlab} * kChunkSize));
    return chunks_++;
  }
  uint8_t* chunk(uint32_t c) const {
    return slabs_[c / kChunksPerSlab].get() + size_t{c % kChunksPerSlab} * kChunkSize;
  }
  uint32_t next(uint32_t c) const {
    uint32_t n;
    std::memcpy(&n, chunk(c) + kChunkBytes, 4);
    return n;
  }

  std::vector<std::unique_ptr<uint8_t[]>> slabs_;
  uint32_t chunks_ = 1;  // chunk 0 is none
  std::vector<uint32_t> head_, tail_;
  std::vector<uint8_t> fill_;
};

// One segment's postings as its texts come, in id order: each bucket's
// and each character's list kept encoded (varint deltas), so that a
// builder holds about the index's size of its texts and no more.
class SegmentBuilder {
 public:
  SegmentBuilder(int64_t first, int64_t last)
      : first_(first), last_(last), buckets_(kBuckets), last_ids_(kBuckets, 0) {}
  SegmentBuilder(const SegmentBuilder&) = delete;
  SegmentBuilder& operator=(const SegmentBuilder&) = delete;

  void add(int64_t id, std::string_view text) {
    ++texts_;
    const auto offset = static_cast<uint32_t>(id - first_ + 1);
    for (uint32_t b : trigram_buckets(text)) {
      const int64_t previous = last_ids_[b] == 0 ? 0 : first_ - 1 + last_ids_[b];
      buckets_.put_varint(b, static_cast<uint64_t>(id - previous));
      last_ids_[b] = offset;
    }
    // Most characters are in most texts: a bitmap of the segment's ids
    // each, far smaller than lists while the segment is built.
    const size_t words = static_cast<size_t>((last_ - first_) / 64 + 1);
    for (uint32_t code : character_codes(text)) {
      std::vector<uint64_t>& bits = characters_[code];
      if (bits.empty()) bits.assign(words, 0);
      bits[(offset - 1) / 64] |= uint64_t{1} << ((offset - 1) % 64);
    }
  }

  int64_t first_text() const { return first_; }
  int64_t last_text() const { return last_; }
  int64_t texts() const { return texts_; }

  // The stored form of block b into out; false when none of its buckets
  // holds a text.  Encoded as the writer stores each block, so that a
  // segment is not held twice.
  bool block(uint32_t b, std::vector<uint8_t>* out) const {
    const uint32_t low = b * kBucketsPerBlock;
    out->clear();
    bool any = false;
    for (uint32_t k = low; k < low + kBucketsPerBlock; ++k) {
      const size_t length = buckets_.size(k);
      any = any || length > 0;
      put_varint(out, length);
      buckets_.append_to(k, out);
    }
    return any;
  }

  // Each character's texts, by code, as encode_texts stores them.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> take_characters() {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    out.reserve(characters_.size());
    std::vector<int64_t> ids;
    for (const auto& [code, bits] : characters_) {
      ids.clear();
      for (size_t w = 0; w < bits.size(); ++w)
        for (uint64_t word = bits[w]; word != 0; word &= word - 1)
          ids.push_back(first_ + static_cast<int64_t>(w * 64) + __builtin_ctzll(word));
      out.emplace_back(code, encode_texts(ids, first_, last_));
    }
    characters_.clear();
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  int64_t first_, last_, texts_ = 0;
  ChunkedLists buckets_;                                            // each bucket's ids as deltas from 0
  std::vector<uint32_t> last_ids_;                                  // each bucket's last id - (first - 1); 0: none yet
  std::unordered_map<uint32_t, std::vector<uint64_t>> characters_;  // bit id - first set: the text holds it
};

// Of the ids [from, to) (sorted, within the segment), those the stored
// list of texts holds, appended to kept.
void keep_holders(std::string_view blob, int64_t first, std::vector<int64_t>::const_iterator from,
                  std::vector<int64_t>::const_iterator to, std::vector<int64_t>* kept) {
  if (blob.empty()) return;
  const auto* at = reinterpret_cast<const uint8_t*>(blob.data()) + 1;
  const auto* end = reinterpret_cast<const uint8_t*>(blob.data()) + blob.size();
  if (blob[0] == 1) {
    for (; from != to; ++from) {
      const int64_t bit = *from - first;
      if (bit / 8 < end - at && ((at[bit / 8] >> (bit % 8)) & 1)) kept->push_back(*from);
    }
    return;
  }
  int64_t id = first - 1;
  while (at < end && from != to) {
    id += static_cast<int64_t>(get_varint(&at, end));
    while (from != to && *from < id) ++from;
    if (from != to && *from == id) kept->push_back(id);
  }
}

// The segment of the texts with ids first..last, read on a connection of
// its own a batch at a time.
bool build_segment(const std::string& path, SegmentBuilder* builder, std::string* error) {
  const int64_t first = builder->first_text(), last = builder->last_text();
  Database own;
  if (!own.open(path, OpenMode::kReadOnly, error)) return false;
  Statement s(own, "SELECT id, body FROM texts WHERE id > ?1 AND id <= ?2 ORDER BY id LIMIT ?3");
  if (!s.ok()) {
    *error = own.last_error();
    return false;
  }
  for (int64_t after = first - 1; after < last;) {
    s.bind(1, after).bind(2, last).bind(3, int64_t{kTextsPerRead});
    int rows = 0;
    while (s.step()) {
      after = s.integer(0);
      builder->add(after, s.text_view(1));
      ++rows;
    }
    if (!s.done()) {
      *error = own.last_error();
      return false;
    }
    s.reset();
    if (rows < kTextsPerRead) break;
  }
  return true;
}
class SegmentStore {
 public:
  explicit SegmentStore(Database& db) : db_(db) {}
  bool ok() const {
    return add_segment_.ok() && add_block_.ok() && add_character_.ok() && drop_blocks_.ok() && drop_characters_.ok() &&
           drop_segment_.ok();
  }

  // Adds the segment's rows (inside the caller's transaction).
  bool add(SegmentBuilder& s) {
    add_segment_.bind(1, s.first_text()).bind(2, s.last_text()).bind(3, s.texts());
    if (!add_segment_.run()) return false;
    const int64_t id = db_.last_insert_id();
    std::vector<uint8_t> bytes;
    for (uint32_t block = 0; block < kBlocks; ++block) {
      if (!s.block(block, &bytes)) continue;
      add_block_.bind(1, id).bind(2, int64_t{block});
      add_block_.bind(3, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!add_block_.run()) return false;
    }
    for (const auto& [code, texts] : s.take_characters())
      if (!add_character(id, code, texts)) return false;
    return true;
  }
  bool add_character(int64_t segment, uint32_t code, const std::vector<uint8_t>& bytes) {
    add_character_.bind(1, segment).bind(2, int64_t{code});
    add_character_.bind(3, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return add_character_.run();
  }
  bool drop(int64_t segment) {
    drop_blocks_.bind(1, segment);
    drop_characters_.bind(1, segment);
    drop_segment_.bind(1, segment);
    return drop_blocks_.run() && drop_characters_.run() && drop_segment_.run();
  }

 private:
  Database& db_;
  Statement add_segment_{db_, "INSERT INTO index_segments (first_text, last_text, texts) VALUES (?1, ?2, ?3)"};
  Statement add_block_{db_, "INSERT INTO index_blocks (segment, block, postings) VALUES (?1, ?2, ?3)"};
  Statement add_character_{db_, "INSERT INTO index_characters (segment, code, texts) VALUES (?1, ?2, ?3)"};
  Statement drop_blocks_{db_, "DELETE FROM index_blocks WHERE segment = ?1"};
  Statement drop_characters_{db_, "DELETE FROM index_characters WHERE segment = ?1"};
  Statement drop_segment_{db_, "DELETE FROM index_segments WHERE id = ?1"};
};

bool in_transaction(Database& db, std::string* error, const std::function<bool()>& body);

struct SegmentRow {
  int64_t id, first_text, last_text, texts;
};

bool segments(Database& db, std::vector<SegmentRow>* rows) {
  Statement s(db, "SELECT id, first_text, last_text, texts FROM index_segments ORDER BY first_text");
  if (!s.ok()) return false;
  while (s.step()) rows->push_back({s.integer(0), s.integer(1), s.integer(2), s.integer(3)});
  return s.done();
}

// The newest segments merged into one while an older one is no more than
// kMergeRatio times the texts of those after it and smaller than
// sealed_chars.
bool merge_newest(Database& db, int64_t sealed_chars, std::string* error) {
  std::vector<SegmentRow> rows;
  if (!segments(db, &rows)) {
    *error = db.last_error();
    return false;
  }
  Statement chars(db, "SELECT coalesce(sum(chars), 0) FROM texts WHERE id BETWEEN ?1 AND ?2");
  if (!chars.ok()) {
    *error = db.last_error();
    return false;
  }
  auto sealed = [&](const SegmentRow& r) {
    chars.bind(1, r.first_text).bind(2, r.last_text);
    const bool big = chars.step() && chars.integer(0) >= sealed_chars;
    chars.reset();
    return big;
  };
  size_t from = rows.size();
  int64_t newer = 0;
  while (from > 0 && (from == rows.size() || rows[from - 1].texts <= kMergeRatio * newer) && !sealed(rows[from - 1])) {
    --from;
    newer += rows[from].texts;
  }
  if (rows.size() - from < 2) return true;
  const std::vector<SegmentRow> group(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end());
  return in_transaction(db, error, [&] {
    // Block by block, the old rows go before the merged one is written, so
    // that their pages are used again at once and the file does not grow
    // by a second copy of the index.
    Statement read(db, "SELECT postings FROM index_blocks WHERE segment = ?1 AND block = ?2");
    Statement drop(db, "DELETE FROM index_blocks WHERE segment = ?1 AND block = ?2");
    Statement add_segment(db, "INSERT INTO index_segments (first_text, last_text, texts) VALUES (?1, ?2, ?3)");
    Statement add_block(db, "INSERT INTO index_blocks (segment, block, postings) VALUES (?1, ?2, ?3)");
    if (!read.ok() || !drop.ok() || !add_segment.ok() || !add_block.ok()) return false;
    int64_t texts = 0;
    for (const SegmentRow& r : group) texts += r.texts;
    add_segment.bind(1, group.front().first_text).bind(2, group.back().last_text).bind(3, texts);
    if (!add_segment.run()) return false;
    const int64_t merged = db.last_insert_id();
    std::array<std::vector<int64_t>, kBucketsPerBlock> lists;
    for (uint32_t block = 0; block < kBlocks; ++block) {
      bool any = false;
      for (auto& l : lists) l.clear();
      for (const SegmentRow& r : group) {
        read.bind(1, r.id).bind(2, int64_t{block});
        if (read.step()) {
          decode_block(read.text_view(0), -1, nullptr, &lists);
          any = true;
        }
        read.reset();
        drop.bind(1, r.id).bind(2, int64_t{block});
        if (!drop.run()) return false;
      }
      if (!any) continue;
      const std::vector<uint8_t> bytes = encode_block(lists);
      add_block.bind(1, merged).bind(2, int64_t{block});
      add_block.bind(3, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!add_block.run()) return false;
    }
    // The characters: each segment's rows in code order, merged.
    SegmentStore store(db);
    if (!store.ok()) return false;
    std::vector<std::unique_ptr<Statement>> cursors;
    std::vector<bool> more;
    for (const SegmentRow& r : group) {
      cursors.push_back(
          std::make_unique<Statement>(db, "SELECT code, texts FROM index_characters WHERE segment = ?1 ORDER BY code"));
      if (!cursors.back()->ok()) return false;
      cursors.back()->bind(1, r.id);
      more.push_back(cursors.back()->step());
    }
    const int64_t first = group.front().first_text, last = group.back().last_text;
    for (;;) {
      std::optional<int64_t> code;
      for (size_t c = 0; c < cursors.size(); ++c)
        if (more[c] && (!code || cursors[c]->integer(0) < *code)) code = cursors[c]->integer(0);
      if (!code) break;
      std::vector<int64_t> ids;
      for (size_t c = 0; c < cursors.size(); ++c)
        if (more[c] && cursors[c]->integer(0) == *code) {
          decode_texts(cursors[c]->text_view(1), group[c].first_text, &ids);
          more[c] = cursors[c]->step();
        }
      if (!store.add_character(merged, static_cast<uint32_t>(*code), encode_texts(ids, first, last))) return false;
    }
    cursors.clear();
    for (const SegmentRow& r : group)
      if (!store.drop(r.id)) return false;
    return true;
  });
}

bool in_transaction(Database& db, std::string* error, const std::function<bool()>& body) {
  std::string ignored;
  if (!db.exec("BEGIN IMMEDIATE", error)) return false;
  if (body() && db.exec("COMMIT", error)) return true;
  if (error->empty()) *error = db.last_error();
  db.exec("ROLLBACK", &ignored);
  return false;
}

uint32_t bucket_of(std::string_view trigram) {
  uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, then mixed for the top bits
  for (char c : trigram) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h >> (64 - kBucketBits));
}

// The watermark: texts after it are not indexed yet.
bool indexed_up_to(Database& db, int64_t* last) {
  Statement s(db, "SELECT coalesce(max(last_text), 0) FROM index_segments");
  if (!s.ok() || !s.step()) return false;
  *last = s.integer(0);
  return true;
}

}  // namespace

std::vector<uint32_t> character_codes(std::string_view text) {
  std::vector<uint32_t> out;
  // Each code once, through a small open-addressed table of codes + 1
  // (0: empty), emptied afterwards; a text of very many distinct
  // characters is sorted instead.
  constexpr size_t kSlots = 1 << 14;
  thread_local std::vector<uint64_t> slots(kSlots, 0);
  thread_local std::vector<size_t> taken;  // the slots to empty
  taken.clear();
  bool sorted_instead = false;
  for (size_t i = 0; i < text.size();) {
    uint32_t code = static_cast<uint8_t>(text[i]);
    size_t n = 1;
    for (; i + n < text.size() && continuation(text[i + n]); ++n)
      if (n < 4) code = code << 8 | static_cast<uint8_t>(text[i + n]);
    i += n;
    if (sorted_instead) {
      out.push_back(code);
      continue;
    }
    size_t at = (code * 0x9E3779B1u) >> 18;
    while (slots[at] != 0 && slots[at] != uint64_t{code} + 1) at = (at + 1) % kSlots;
    if (slots[at] != 0) continue;
    slots[at] = uint64_t{code} + 1;
    taken.push_back(at);
    out.push_back(code);
    sorted_instead = out.size() > kSlots / 2;
  }
  // Slot by slot: emptying by probing again would break the chains of the
  // codes not yet emptied, which the next text would then miss.
  for (size_t at : taken) slots[at] = 0;
  if (sorted_instead) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::vector<uint32_t> trigram_buckets(std::string_view text) {
  std::vector<uint32_t> out;
  // Each bucket once, marked in a bit set rather than sorted (the cost of
  // indexing was mostly that sort); the marks are cleared afterwards.
  thread_local std::vector<uint64_t> marked(kBuckets / 64, 0);
  auto add = [&](std::string_view trigram) {
    const uint32_t b = bucket_of(trigram);
    uint64_t& word = marked[b / 64];
    const uint64_t bit = uint64_t{1} << (b % 64);
    if ((word & bit) == 0) {
      word |= bit;
      out.push_back(b);
    }
  };
  // Where the last three characters began.
  size_t starts[3] = {0, 0, 0};
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    if (seen >= 3) add(text.substr(starts[seen % 3], i - starts[seen % 3]));
    starts[seen % 3] = i;
    ++seen;
  }
  if (seen >= 3) add(text.substr(starts[seen % 3]));
  for (uint32_t b : out) marked[b / 64] = 0;
  return out;
}

bool update_index(Database& db, int jobs, std::string* error, int64_t segment_chars) {
  int64_t watermark = 0;
  if (!indexed_up_to(db, &watermark)) {
    *error = db.last_error();
    return false;
  }
  // The new texts in segments of about the same number of characters,
  // as many as there are builders while that keeps them between
  // kMinSegmentChars and kSegmentChars.
  std::vector<std::pair<int64_t, int64_t>> ranges;  // first and last id of each segment
  {
    Statement total(db, "SELECT coalesce(sum(chars), 0) FROM texts WHERE id > ?1");
    Statement s(db, "SELECT id, chars FROM texts WHERE id > ?1 ORDER BY id");
    if (!total.ok() || !s.ok()) {
      *error = db.last_error();
      return false;
    }
    total.bind(1, watermark);
    const int64_t all = total.step() ? total.integer(0) : 0;
    const int64_t share = all / std::max(jobs, 1) + 1;
    const int64_t target = segment_chars > 0 ? segment_chars : std::clamp(share, kMinSegmentChars, kSegmentChars);
    s.bind(1, watermark);
    int64_t chars = 0;
    while (s.step()) {
      if (ranges.empty() || chars >= target) {
        ranges.emplace_back(s.integer(0), s.integer(0));
        chars = 0;
      }
      ranges.back().second = s.integer(0);
      chars += s.integer(1);
    }
    if (!s.done()) {
      *error = db.last_error();
      return false;
    }
  }
  // Builders take the segments in id order, at most one ahead each of the
  // one being stored (memory stays at about jobs segments); this thread
  // stores them in id order, each in a transaction of its own, so that
  // the watermark never passes a text not indexed.
  const std::string path = db.file_name();
  const size_t n = ranges.size();
  const size_t builders = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), n);
  std::vector<std::unique_ptr<SegmentBuilder>> built(n);
  std::vector<std::string> errors(n);
  std::mutex lock;
  std::condition_variable changed;
  size_t claimed = 0, stored = 0;
  bool failed = false;
  std::vector<std::thread> pool;
  for (size_t t = 0; t < builders; ++t)
    pool.emplace_back([&] {
      for (;;) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return failed || claimed >= n || claimed < stored + builders; });
        if (failed || claimed >= n) return;
        const size_t i = claimed++;
        hold.unlock();
        auto segment = std::make_unique<SegmentBuilder>(ranges[i].first, ranges[i].second);
        std::string why;
        const bool ok = build_segment(path, segment.get(), &why);
        hold.lock();
        if (ok)
          built[i] = std::move(segment);
        else
          errors[i] = why.empty() ? "cannot be read" : why;
        changed.notify_all();
      }
    });
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    std::unique_ptr<SegmentBuilder> segment;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return built[i] != nullptr || !errors[i].empty(); });
      if (!errors[i].empty()) {
        *error = errors[i];
        ok = false;
      }
      segment = std::move(built[i]);
    }
    if (ok) {
      SegmentStore store(db);
      ok = store.ok() && in_transaction(db, error, [&] { return store.add(*segment); });
      if (!ok && error->empty()) *error = db.last_error();
    }
    // The builders read all the time, each read holding the WAL's frames
    // of its moment, so that the writer's own checkpoints never get to
    // start the WAL again and it would grow by the whole index.  Waiting
    // for the reads under way (a batch each) lets later ones read the
    // file alone, and the next segment writes the WAL from its start.
    if (ok) {
      std::string ignored;
      db.exec("PRAGMA wal_checkpoint(RESTART)", &ignored);
    }
    // Its memory given back: the builders' heaps would otherwise keep
    // what each segment left free between their chunks, and grow with
    // the archive.
    segment.reset();
    malloc_trim(0);
    std::lock_guard<std::mutex> hold(lock);
    ++stored;
    failed = !ok;
    changed.notify_all();
  }
  for (auto& p : pool) p.join();
  if (!ok || !merge_newest(db, segment_chars > 0 ? segment_chars : kSealedChars, error)) return false;
  // The pages the merges freed given back to the file system.
  std::string ignored;
  db.exec("PRAGMA incremental_vacuum", &ignored);
  return true;
}

bool candidate_texts(Database& db, std::string_view query, std::vector<int64_t>* ids, std::string* error) {
  ids->clear();
  auto fail = [&] {
    *error = db.last_error();
    return false;
  };
  std::vector<SegmentRow> rows;
  if (!segments(db, &rows)) return fail();
  const int64_t watermark = rows.empty() ? 0 : rows.back().last_text;
  std::optional<std::vector<int64_t>> found;
  const std::vector<uint32_t> codes = character_codes(query);
  const std::vector<uint32_t> buckets = trigram_buckets(query);
  if (!rows.empty()) {
    Statement characters(db, "SELECT texts FROM index_characters WHERE segment = ?1 AND code = ?2");
    Statement blocks(db, "SELECT postings FROM index_blocks WHERE segment = ?1 AND block = ?2");
    if (!characters.ok() || !blocks.ok()) return fail();
    // Each character: the first one's texts, then of those the ones that
    // hold the next (a character none holds ends the search here).
    for (uint32_t code : codes) {
      if (found && found->size() <= kFewCandidates) break;
      std::vector<int64_t> of_code;
      auto next = found ? found->begin() : std::vector<int64_t>::iterator();
      for (const SegmentRow& r : rows) {
        if (found) {
          next = std::lower_bound(next, found->end(), r.first_text);
          if (next == found->end()) break;
          if (*next > r.last_text) continue;
        }
        characters.bind(1, r.id).bind(2, int64_t{code});
        if (characters.step()) {
          if (found) {
            const auto end = std::upper_bound(next, found->end(), r.last_text);
            keep_holders(characters.text_view(0), r.first_text, next, end, &of_code);
            next = end;
          } else {
            decode_texts(characters.text_view(0), r.first_text, &of_code);
          }
        }
        characters.reset();
      }
      found = std::move(of_code);
    }
    // Then each trigram's texts (in id order: the segments are), for
    // those found.
    for (uint32_t bucket : buckets) {
      if (found && found->size() <= kFewCandidates) break;
      std::vector<int64_t> of_bucket;
      for (const SegmentRow& r : rows) {
        // A segment none of those found is in need not be read.
        if (found && std::lower_bound(found->begin(), found->end(), r.first_text) ==
                         std::upper_bound(found->begin(), found->end(), r.last_text))
          continue;
        blocks.bind(1, r.id).bind(2, int64_t{bucket / kBucketsPerBlock});
        if (blocks.step()) decode_block(blocks.text_view(0), static_cast<int>(bucket % kBucketsPerBlock), &of_bucket);
        blocks.reset();
      }
      if (found) {
        std::vector<int64_t> both;
        std::set_intersection(found->begin(), found->end(), of_bucket.begin(), of_bucket.end(),
                              std::back_inserter(both));
        *found = std::move(both);
      } else {
        found = std::move(of_bucket);
      }
    }
  }
  if (found) *ids = std::move(*found);
  Statement rest(db, "SELECT id FROM texts WHERE id > ?1 ORDER BY id");
  if (!rest.ok()) return fail();
  rest.bind(1, watermark);
  while (rest.step()) ids->push_back(rest.integer(0));
  return rest.done() || fail();
}

}  // namespace skdisk::catalog
