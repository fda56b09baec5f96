// Finding text in the catalogue: the index (text_index.h) names the texts
// that may hold the query, each is confirmed in its text; each hit with the
// matching line cut to a few characters around the first match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skdisk/catalog/sqlite.h"

namespace skdisk::catalog {

struct Hit {
  std::string image;  // path
  std::string name;   // SK name
  int slot = 0;
  std::string date;  // ISO 8601 or empty
  // The line of the first match (counted from 1): up to kContextChars
  // characters before and after it, text only; cut_before and cut_after
  // tell where the line goes on.
  int line = 0;
  std::string before, match, after;
  bool cut_before = false, cut_after = false;
  std::string condition = "whole";  // whole, partial or deleted (the file's)
};

inline constexpr int kContextChars = 20;

// How the search goes about it.  The files of the index's candidate texts
// are gathered and sorted when they are up to few_files; when more, all
// files are walked in the output's order (the matches lie close together
// then).  Either way a candidate text is read when its first file is
// reached, until the limit is reached.  Gathered, once lazy_texts texts
// were read one by one, the next texts in order are read parallel_texts at
// a time (twice as many each time) on up to threads threads (0: one a
// processor, up to 16).  A server answering many searches at once keeps
// to one thread each: more would only queue for the same processors.
struct SearchPlan {
  size_t few_files = 5000;
  size_t lazy_texts = 200;
  size_t parallel_texts = 256;
  size_t threads = 0;
  class KeptTexts* kept = nullptr;  // texts kept between searches, if any
};

// Texts a caller keeps between searches (a server answering many), each
// by its id: read out of the database once and matched where it is kept.
// Ids are never reused, but a catalogue replaced in place may hold other
// texts under them: the caller keeps texts only while the file is
// unchanged.
class KeptTexts {
 public:
  virtual ~KeptTexts() = default;
  virtual std::shared_ptr<const std::string> find(int64_t text_id) = 0;
  virtual void keep(int64_t text_id, std::shared_ptr<const std::string> body) = 0;
};

// At most limit hits (0: all), in the order of the images' paths and the
// files' slots; *more tells whether there were others.
bool search_catalog(Database& db, std::string_view query, int64_t limit, std::vector<Hit>* hits, bool* more,
                    std::string* error, const SearchPlan& plan = {});

// Where needle first begins in text (npos: nowhere), byte by byte.
size_t find_text(std::string_view text, std::string_view needle);

// The line of text holding the byte offset at, cut around [at, at + length).
void cut_line(std::string_view text, size_t at, size_t length, Hit* hit);

}  // namespace skdisk::catalog
