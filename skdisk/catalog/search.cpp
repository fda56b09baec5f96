#include "skdisk/catalog/search.h"

#include <unordered_map>

#include "skdisk/catalog/image_record.h"

namespace skdisk::catalog {

namespace {

bool continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Back or forward by up to n characters from pos, within [low, high).
size_t back_chars(std::string_view s, size_t pos, size_t low, int n) {
  while (pos > low && n > 0) {
    --pos;
    while (pos > low && continuation(s[pos])) --pos;
    --n;
  }
  return pos;
}

size_t forward_chars(std::string_view s, size_t pos, size_t high, int n) {
  while (pos < high && n > 0) {
    ++pos;
    while (pos < high && continuation(s[pos])) ++pos;
    --n;
  }
  return pos;
}

// Control characters of a line shown as blanks.
std::string shown(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::string fts_phrase(std::string_view query) {
  std::string out = "\"";
  for (char c : query) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void cut_line(std::string_view text, size_t at, size_t length, Hit* hit) {
  const size_t newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  size_t end = text.find('\n', at + length);
  if (end == std::string_view::npos) end = text.size();
  if (end > at + length && text[end - 1] == '\r') --end;
  const size_t from = back_chars(text, at, begin, kContextChars);
  const size_t to = forward_chars(text, at + length, end, kContextChars);
  hit->before = (from > begin ? "..." : "") + shown(text.substr(from, at - from));
  hit->match = shown(text.substr(at, length));
  hit->after = shown(text.substr(at + length, to - at - length)) + (to < end ? "..." : "");
}

bool search_catalog(Database& db, std::string_view query, int64_t limit, std::vector<Hit>* hits, bool* more,
                    std::string* error) {
  // Below three characters no trigram exists: every text is scanned.
  const bool indexed = utf8_length(query) >= 3;
  const std::string matching = indexed ? "SELECT rowid FROM texts_fts WHERE texts_fts MATCH ?1"
                                       : "SELECT id FROM texts WHERE instr(body, ?1) > 0";
  const std::string sql =
      "SELECT i.path, f.name, f.slot, f.date, f.text_id FROM files f JOIN images i ON i.id = f.image_id "
      "WHERE f.text_id IN (" + matching + ") ORDER BY i.path, f.slot LIMIT ?2";
  Statement s(db, sql.c_str());
  Statement body(db, "SELECT body FROM texts WHERE id = ?1");
  if (!s.ok() || !body.ok()) {
    *error = db.last_error();
    return false;
  }
  s.bind(1, indexed ? std::string_view(fts_phrase(query)) : query);
  s.bind(2, limit > 0 ? limit + 1 : int64_t{-1});
  *more = false;
  // Where the first match lies in each text met.
  std::unordered_map<int64_t, Hit> lines;
  while (s.step()) {
    if (limit > 0 && static_cast<int64_t>(hits->size()) == limit) {
      *more = true;
      break;
    }
    const int64_t text_id = s.integer(4);
    auto line = lines.find(text_id);
    if (line == lines.end()) {
      Hit cut;
      body.bind(1, text_id);
      if (body.step()) {
        const std::string_view text = body.text_view(0);
        const size_t at = text.find(query);
        if (at != std::string_view::npos) cut_line(text, at, query.size(), &cut);
      }
      body.reset();
      line = lines.emplace(text_id, std::move(cut)).first;
    }
    Hit h = line->second;
    h.image = s.text(0);
    h.name = s.text(1);
    h.slot = static_cast<int>(s.integer(2));
    h.date = s.text(3);
    hits->push_back(std::move(h));
  }
  if (!s.done() && !*more) {
    *error = db.last_error();
    return false;
  }
  return true;
}

}  // namespace skdisk::catalog
