#include "skdisk/catalog/text_index.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace skdisk::catalog {

namespace {

constexpr uint32_t kBuckets = 1u << kBucketBits;
constexpr uint32_t kBlocks = kBuckets / kBucketsPerBlock;
// The texts of one segment built at a time: about this many characters
// (and pairs of bucket and text), so that memory stays bounded.
constexpr int64_t kChunkChars = 2'000'000;
// A segment is merged into the newer ones while it holds no more than
// this many times their texts: a few segments, each much larger than the
// next.
constexpr int64_t kMergeRatio = 4;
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

// Runs work(0) .. work(count - 1) on up to jobs threads.
template <typename Work>
void run_parallel(int jobs, size_t count, Work work) {
  const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t i = t; i < count; i += threads) work(i);
    });
  for (auto& p : pool) p.join();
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

// Each character's texts, by the character's code (character_codes).
using CharacterLists = std::map<uint32_t, std::vector<int64_t>>;

struct Segment {
  int64_t first_text = 0, last_text = 0, texts = 0;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;  // the blocks that hold postings
  CharacterLists characters;
};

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
// its own.
bool build_segment(const std::string& path, int64_t first, int64_t last, Segment* segment, std::string* error) {
  Database own;
  if (!own.open(path, OpenMode::kReadOnly, error)) return false;
  Statement s(own, "SELECT id, body FROM texts WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
  if (!s.ok()) {
    *error = own.last_error();
    return false;
  }
  s.bind(1, first).bind(2, last);
  std::vector<int64_t> text_ids;
  std::vector<size_t> ends;  // where each text's buckets end in buckets
  std::vector<uint32_t> buckets;
  while (s.step()) {
    const std::vector<uint32_t> of_text = trigram_buckets(s.text_view(1));
    buckets.insert(buckets.end(), of_text.begin(), of_text.end());
    text_ids.push_back(s.integer(0));
    ends.push_back(buckets.size());
    for (uint32_t code : character_codes(s.text_view(1))) segment->characters[code].push_back(s.integer(0));
  }
  if (!s.done()) {
    *error = own.last_error();
    return false;
  }
  // By bucket, each bucket's texts in id order: a counting sort.
  std::vector<uint32_t> starts(kBuckets + 1, 0);
  for (uint32_t b : buckets) ++starts[b + 1];
  for (uint32_t b = 0; b < kBuckets; ++b) starts[b + 1] += starts[b];
  std::vector<int64_t> sorted(buckets.size());
  std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
  for (size_t t = 0, at = 0; t < text_ids.size(); ++t)
    for (; at < ends[t]; ++at) sorted[fill[buckets[at]]++] = text_ids[t];
  segment->first_text = first;
  segment->last_text = last;
  segment->texts = static_cast<int64_t>(text_ids.size());
  std::array<std::vector<int64_t>, kBucketsPerBlock> lists;
  for (uint32_t block = 0; block < kBlocks; ++block) {
    const uint32_t low = block * kBucketsPerBlock;
    if (starts[low] == starts[low + kBucketsPerBlock]) continue;
    for (int b = 0; b < kBucketsPerBlock; ++b)
      lists[static_cast<size_t>(b)].assign(sorted.begin() + starts[low + static_cast<uint32_t>(b)],
                                           sorted.begin() + starts[low + static_cast<uint32_t>(b) + 1]);
    segment->blocks.emplace_back(block, encode_block(lists));
  }
  return true;
}

// The segments (of consecutive id ranges, in order) as one.
Segment merged_in_memory(std::vector<Segment>* parts) {
  Segment out;
  out.first_text = parts->front().first_text;
  out.last_text = parts->back().last_text;
  std::vector<size_t> next(parts->size(), 0);  // each part's next block
  std::array<std::vector<int64_t>, kBucketsPerBlock> lists;
  for (uint32_t block = 0; block < kBlocks; ++block) {
    bool any = false;
    for (auto& l : lists) l.clear();
    for (size_t p = 0; p < parts->size(); ++p) {
      auto& blocks = (*parts)[p].blocks;
      if (next[p] < blocks.size() && blocks[next[p]].first == block) {
        const auto& bytes = blocks[next[p]].second;
        decode_block(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), -1, nullptr, &lists);
        blocks[next[p]].second = {};
        ++next[p];
        any = true;
      }
    }
    if (any) out.blocks.emplace_back(block, encode_block(lists));
  }
  for (Segment& part : *parts) {
    out.texts += part.texts;
    for (auto& [code, ids] : part.characters) {
      auto& into = out.characters[code];
      into.insert(into.end(), ids.begin(), ids.end());
    }
  }
  parts->clear();
  return out;
}

class SegmentStore {
 public:
  explicit SegmentStore(Database& db) : db_(db) {}
  bool ok() const {
    return add_segment_.ok() && add_block_.ok() && add_character_.ok() && drop_blocks_.ok() && drop_characters_.ok() &&
           drop_segment_.ok();
  }

  // Adds the segment's rows (inside the caller's transaction).
  bool add(const Segment& s) {
    add_segment_.bind(1, s.first_text).bind(2, s.last_text).bind(3, s.texts);
    if (!add_segment_.run()) return false;
    const int64_t id = db_.last_insert_id();
    for (const auto& [block, bytes] : s.blocks) {
      add_block_.bind(1, id).bind(2, int64_t{block});
      add_block_.bind(3, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!add_block_.run()) return false;
    }
    for (const auto& [code, ids] : s.characters)
      if (!add_character(id, code, encode_texts(ids, s.first_text, s.last_text))) return false;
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
// kMergeRatio times the texts of those after it.
bool merge_newest(Database& db, std::string* error) {
  std::vector<SegmentRow> rows;
  if (!segments(db, &rows)) {
    *error = db.last_error();
    return false;
  }
  size_t from = rows.size();
  int64_t newer = 0;
  while (from > 0 && (from == rows.size() || rows[from - 1].texts <= kMergeRatio * newer)) {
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

bool update_index(Database& db, int jobs, std::string* error) {
  int64_t watermark = 0;
  if (!indexed_up_to(db, &watermark)) {
    *error = db.last_error();
    return false;
  }
  // The new texts in chunks of about kChunkChars characters.
  std::vector<std::pair<int64_t, int64_t>> chunks;
  {
    Statement s(db, "SELECT id, chars FROM texts WHERE id > ?1 ORDER BY id");
    if (!s.ok()) {
      *error = db.last_error();
      return false;
    }
    s.bind(1, watermark);
    int64_t chars = 0;
    while (s.step()) {
      if (chunks.empty() || chars >= kChunkChars) {
        chunks.emplace_back(s.integer(0), s.integer(0));
        chars = 0;
      }
      chunks.back().second = s.integer(0);
      chars += s.integer(1);
    }
    if (!s.done()) {
      *error = db.last_error();
      return false;
    }
  }
  const std::string path = db.file_name();
  const size_t wave = static_cast<size_t>(std::max(jobs, 1));
  for (size_t first = 0; first < chunks.size(); first += wave) {
    // A wave of chunks built in parallel, stored as one segment in a
    // transaction of its own, in id order: the watermark never passes a
    // text not indexed.
    const size_t n = std::min(wave, chunks.size() - first);
    std::vector<Segment> built(n);
    std::vector<std::string> errors(n);
    std::vector<char> ok(n, 0);
    run_parallel(jobs, n, [&](size_t i) {
      ok[i] = build_segment(path, chunks[first + i].first, chunks[first + i].second, &built[i], &errors[i]);
    });
    for (size_t i = 0; i < n; ++i)
      if (!ok[i]) {
        *error = errors[i];
        return false;
      }
    // One segment a wave: a segment of few texts costs a length for every
    // bucket and the first id of each list.
    const Segment segment = merged_in_memory(&built);
    SegmentStore store(db);
    if (!store.ok() || !in_transaction(db, error, [&] { return store.add(segment); })) {
      if (error->empty()) *error = db.last_error();
      return false;
    }
    if (!merge_newest(db, error)) return false;
  }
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
