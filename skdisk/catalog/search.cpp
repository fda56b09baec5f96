#include "skdisk/catalog/search.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>

#include <sqlite3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "skdisk/catalog/text_index.h"

namespace skdisk::catalog {

namespace {

bool continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Back or forward by up to n characters from pos, within [low, high).
size_t back_chars(std::string_view s, size_t pos, size_t low, int n) {
  // Each round steps over one whole character, so the cut never splits one unless low does: in a
  // text of two 3-byte characters, one character back from 6 passes 5 and 4 and stops at 3.
  while (pos > low && n > 0) {
    --pos;
    while (pos > low && continuation(s[pos])) --pos;
    --n;
  }
  return pos;
}

size_t forward_chars(std::string_view s, size_t pos, size_t high, int n) {
  // Steps off the first byte and then past its continuation bytes: one character on from 0 in the
  // same kind of text gives 3.
  while (pos < high && n > 0) {
    ++pos;
    while (pos < high && continuation(s[pos])) ++pos;
    --n;
  }
  return pos;
}

// Control characters of a line shown as blanks.
std::string shown(std::string_view s) {
  // Works byte by byte without harming UTF-8, as the bytes of a multi-byte character are all 0x80
  // or above.
  std::string out(s);
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

namespace {

// The line feeds of text, 16 bytes at a time where it can.
size_t newlines(std::string_view text) {
  size_t n = 0, at = 0;
#ifdef __SSE2__
  const __m128i feed = _mm_set1_epi8('\n');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    n += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))));
  }
#endif
  return n + static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n'));
}

}  // namespace

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// As the loop in find_text, 32 places at once, for the processors that can.
__attribute__((target("avx2"))) size_t find_wide(const char* s, size_t places, std::string_view needle, size_t first,
                                                 size_t last, size_t* at) {
  const size_t n = needle.size();
  const __m256i want_first = _mm256_set1_epi8(needle[first]), want_last = _mm256_set1_epi8(needle[last]);
  for (; *at + 32 <= places; *at += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + *at + first));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + *at + last));
    auto mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, want_first), _mm256_cmpeq_epi8(b, want_last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t place = *at + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(s + place, needle.data(), n) == 0) return place;
    }
  }
  return std::string_view::npos;
}

// Asked before main: the processor's features are looked up first.
const bool kWide = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t find_text(std::string_view text, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return 0;
  if (n > text.size()) return std::string_view::npos;
  const char* s = text.data();
  if (n == 1) {
    const void* at = std::memchr(s, needle[0], text.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - s) : std::string_view::npos;
  }
  const size_t places = text.size() - n + 1;  // where a match may begin
  size_t at = 0;
  // Two bytes of the needle tried at many places at once: its second byte
  // and its last (in Japanese UTF-8 the first is one of a few lead bytes,
  // the others vary), the whole needle only where both are in place.
  const size_t first = n >= 3 ? 1 : 0, last = n - 1;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kWide) {
    const size_t found = find_wide(s, places, needle, first, last, &at);
    if (found != std::string_view::npos) return found;
  }
#endif
#ifdef __SSE2__
  const __m128i want_first = _mm_set1_epi8(needle[first]), want_last = _mm_set1_epi8(needle[last]);
  for (; at + 16 <= places; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + last));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, want_first), _mm_cmpeq_epi8(b, want_last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t place = at + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(s + place, needle.data(), n) == 0) return place;
    }
  }
#endif
  for (; at < places; ++at)
    if (s[at] == needle[0] && std::memcmp(s + at, needle.data(), n) == 0) return at;
  return std::string_view::npos;
}

void cut_line(std::string_view text, size_t at, size_t length, Hit* hit) {
  const size_t newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  size_t end = text.find('\n', at + length);
  if (end == std::string_view::npos) end = text.size();
  if (end > at + length && text[end - 1] == '\r') --end;
  const size_t from = back_chars(text, at, begin, kContextChars);
  const size_t to = forward_chars(text, at + length, end, kContextChars);
  hit->line = 1 + static_cast<int>(newlines(text.substr(0, begin)));
  hit->before = shown(text.substr(from, at - from));
  hit->match = shown(text.substr(at, length));
  hit->after = shown(text.substr(at + length, to - at - length));
  hit->cut_before = from > begin;
  hit->cut_after = to < end;
}

namespace {

// A file in the output's order: its row, its text and where it sorts.
struct FileRef {
  int64_t file_id;
  int64_t text_id;
  std::string image;
  int slot;
};

// The line of text's first match of query, or nullopt when it has none.
std::optional<Hit> first_match(std::string_view text, std::string_view query) {
  const size_t at = find_text(text, query);
  if (at == std::string_view::npos) return std::nullopt;
  std::optional<Hit> line(std::in_place);
  cut_line(text, at, query.size(), &*line);
  return line;
}

class Searcher {
 public:
  Searcher(Database& db, std::string_view query, KeptTexts* kept) : db_(db), query_(query), kept_(kept) {}

  bool ok() const { return body_.ok() && walk_.ok() && files_of_.ok() && count_.ok() && detail_.ok(); }

  // Whether the text holds the query; the line of its first match is kept.
  bool holds(int64_t text_id) {
    const auto known = lines_.find(text_id);
    if (known != lines_.end()) return known->second.has_value();
    std::optional<Hit> line;
    ++texts_read_;
    std::shared_ptr<const std::string> body = kept_ ? kept_->find(text_id) : nullptr;
    if (body) {
      line = first_match(*body, query_);
    } else {
      body_.bind(1, text_id);
      if (body_.step()) {
        line = first_match(body_.text_view(0), query_);
        if (kept_) kept_->keep(text_id, std::make_shared<const std::string>(body_.text_view(0)));
      }
      body_.reset();
    }
    return lines_.emplace(text_id, std::move(line)).first->second.has_value();
  }

  size_t texts_read() const { return texts_read_; }
  // The line of a text confirmed elsewhere (nullopt: it does not hold the
  // query).
  void learn(int64_t text_id, std::optional<Hit> line) { lines_.emplace(text_id, std::move(line)); }
  bool known(int64_t text_id) const { return lines_.count(text_id) != 0; }

  // The hit of a file whose text holds the query.
  bool hit(int64_t file_id, int64_t text_id, Hit* h) {
    *h = *lines_.at(text_id);
    detail_.bind(1, file_id);
    const bool found = detail_.step();
    if (found) {
      h->image = detail_.text(0);
      h->name = detail_.text(1);
      h->slot = static_cast<int>(detail_.integer(2));
      h->date = detail_.text(3);
      h->condition = detail_.text(4);
    }
    detail_.reset();
    return found;
  }

  // Every file (its id and text) in path and slot order, while want
  // answers true.
  template <typename Want>
  bool walk(Want want) {
    // The lazy pass may have left the statement midway, and a second walk has to begin at the
    // first file again.
    walk_.reset();
    while (walk_.step())
      if (!want(walk_.integer(0), walk_.integer(1))) return true;
    // A walk that want stopped counts as a success; false means that the statement failed.
    return walk_.done();
  }

  // The files of the texts, unless there are more than most: false then.
  bool few_files(const std::vector<int64_t>& texts, size_t most) {
    size_t n = 0;
    for (int64_t id : texts) {
      count_.bind(1, id).bind(2, static_cast<int64_t>(most - n + 1));
      n += count_.step() ? static_cast<size_t>(count_.integer(0)) : 0;
      count_.reset();
      if (n > most) return false;
    }
    return true;
  }

  bool files_of(int64_t text_id, std::vector<FileRef>* refs) {
    files_of_.bind(1, text_id);
    while (files_of_.step())
      refs->push_back({files_of_.integer(0), text_id, files_of_.text(1), static_cast<int>(files_of_.integer(2))});
    const bool ok = files_of_.done();
    files_of_.reset();
    return ok;
  }

 private:
  Database& db_;
  std::string_view query_;
  KeptTexts* kept_;
  Statement body_{db_, "SELECT body FROM texts WHERE id = ?1"};
  Statement walk_{db_,
                  "SELECT f.id, f.text_id FROM images i JOIN files f ON f.image_id = i.id "
                  "WHERE f.text_id IS NOT NULL ORDER BY i.path, f.slot"};
  Statement count_{db_, "SELECT count(*) FROM (SELECT 1 FROM files WHERE text_id = ?1 LIMIT ?2)"};
  Statement files_of_{db_,
                      "SELECT f.id, i.path, f.slot FROM files f JOIN images i ON i.id = f.image_id "
                      "WHERE f.text_id = ?1"};
  Statement detail_{
      db_,
      "SELECT i.path, f.name, f.slot, f.date, f.condition FROM files f JOIN images i ON i.id = f.image_id "
      "WHERE f.id = ?1"};
  std::unordered_map<int64_t, std::optional<Hit>> lines_;
  size_t texts_read_ = 0;
};

// Each text of ids confirmed to hold the query or not, with the line of its
// first match: the ids split among threads, each on a connection of its
// own, since every one of them is to be read.
bool confirm_in_parallel(const Database& db, std::string_view query, const std::vector<int64_t>& ids,
                         size_t most_threads, std::vector<std::optional<Hit>>* lines, std::string* error) {
  lines->assign(ids.size(), std::nullopt);
  const size_t threads = std::min<size_t>(most_threads, (ids.size() + 63) / 64);
  std::vector<std::string> errors(threads);
  std::vector<std::thread> workers;
  const std::string path = db.file_name();
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      Database own;
      std::string& why = errors[t];
      if (!own.open(path, OpenMode::kReadOnly, &why)) return;
      Statement s(own, "SELECT body FROM texts WHERE id = ?1");
      if (!s.ok()) {
        why = own.last_error();
        return;
      }
      for (size_t i = t; i < ids.size(); i += threads) {
        s.bind(1, ids[i]);
        if (s.step()) (*lines)[i] = first_match(s.text_view(0), query);
        s.reset();
      }
    });
  for (auto& w : workers) w.join();
  for (const std::string& why : errors)
    if (!why.empty()) {
      *error = why;
      return false;
    }
  return true;
}

}  // namespace

namespace {

// The search's statements in one read transaction, unless the caller has
// one: each statement on its own would lock the file and look for a
// journal again, and a catalogue run landing an image in between would
// change what the search sees halfway.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db) : db_(db) {
    std::string ignored;
    own_ = sqlite3_get_autocommit(db.handle()) != 0 && db.exec("BEGIN", &ignored);
  }
  ~ReadTransaction() {
    std::string ignored;
    if (own_) db_.exec("COMMIT", &ignored);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
  bool own_ = false;
};

}  // namespace

bool search_catalog(Database& db, std::string_view query, int64_t limit, std::vector<Hit>* hits, bool* more,
                    std::string* error, const SearchPlan& plan) {
  const ReadTransaction reading(db);
  Searcher searcher(db, query, plan.kept);
  if (!searcher.ok()) {
    *error = db.last_error();
    return false;
  }
  *more = false;
  const size_t wanted = limit > 0 ? static_cast<size_t>(limit) : std::numeric_limits<size_t>::max();
  bool ok = true;
  auto take = [&](int64_t file_id, int64_t text_id) {
    if (hits->size() == wanted) {
      *more = true;
      return false;
    }
    Hit h;
    ok = ok && searcher.hit(file_id, text_id, &h);
    hits->push_back(std::move(h));
    return ok;
  };
  auto fail = [&] {
    if (error->empty()) *error = db.last_error();
    return false;
  };
  // The index names the texts that may hold the query (for a query of one
  // or two characters, those holding each of its characters); each is
  // confirmed in its text when its first file is reached in the output's
  // order, so that a page of hits reads the texts up to its last hit and
  // few further.
  std::vector<int64_t> candidates;
  if (!candidate_texts(db, query, &candidates, error)) return false;
  if (candidates.empty()) return true;
  const size_t threads =
      plan.threads > 0 ? plan.threads : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  // More candidate texts than few_files have more files still: no need to
  // count them.
  if (candidates.size() > plan.few_files || !searcher.few_files(candidates, plan.few_files)) {
    // Many files: the first of them in the output's order hold the page.
    ok = searcher.walk([&](int64_t file, int64_t text) {
      if (!std::binary_search(candidates.begin(), candidates.end(), text)) return true;
      return !searcher.holds(text) ? ok : take(file, text);
    }) && ok;
    return ok || fail();
  }
  std::vector<FileRef> refs;
  for (int64_t id : candidates) ok = searcher.files_of(id, &refs) && ok;
  std::sort(refs.begin(), refs.end(), [](const FileRef& a, const FileRef& b) {
    return a.image != b.image ? a.image < b.image : a.slot != b.slot ? a.slot < b.slot : a.file_id < b.file_id;
  });
  // Once lazy_texts texts were read one by one and the limit is not
  // reached, the next texts in the output's order are read several at a
  // time on threads, twice as many each time.
  size_t batch = plan.parallel_texts;
  for (size_t i = 0; ok && i < refs.size(); ++i) {
    const FileRef& f = refs[i];
    if (threads > 1 && !searcher.known(f.text_id) && searcher.texts_read() >= plan.lazy_texts) {
      std::vector<int64_t> ids;
      for (size_t j = i; j < refs.size() && ids.size() < batch; ++j)
        if (!searcher.known(refs[j].text_id)) ids.push_back(refs[j].text_id);
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      std::vector<std::optional<Hit>> lines;
      if (!confirm_in_parallel(db, query, ids, threads, &lines, error)) return false;
      for (size_t k = 0; k < ids.size(); ++k) searcher.learn(ids[k], std::move(lines[k]));
      batch *= 2;
    }
    if (searcher.holds(f.text_id) && !take(f.file_id, f.text_id)) break;
  }
  return ok || fail();
}

}  // namespace skdisk::catalog
