// Finding text in the catalogue: the index (text_index.h) names the texts
// that may hold the query, each is confirmed in its text; each hit with the
// matching line cut to a few characters around the first match.
#pragma once

#include <cstdint>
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

// How the search goes about it.  The files of the matching texts are
// gathered and sorted when they are up to few_files; when more, all files
// are walked in the output's order until the limit is reached (the matches
// lie close together then).  A query of one or two characters first walks
// the files reading each text on the way, up to lazy_texts texts (a common
// character is answered by the first files); when that does not reach the
// limit, the index's candidates are confirmed.
// When the files are gathered and there are parallel_texts texts or more,
// they are read by several threads.
struct SearchPlan {
  size_t few_files = 5000;
  size_t lazy_texts = 200;
  size_t parallel_texts = 256;
};

// At most limit hits (0: all), in the order of the images' paths and the
// files' slots; *more tells whether there were others.
bool search_catalog(Database& db, std::string_view query, int64_t limit, std::vector<Hit>* hits, bool* more,
                    std::string* error, const SearchPlan& plan = {});

// The line of text holding the byte offset at, cut around [at, at + length).
void cut_line(std::string_view text, size_t at, size_t length, Hit* hit);

}  // namespace skdisk::catalog
