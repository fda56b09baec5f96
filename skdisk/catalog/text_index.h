// The catalogue's index of its texts: for each character the texts that
// hold it, and for each trigram (three characters in a row) the texts
// that hold it.  Trigrams are hashed into 2^19 buckets,
// so a bucket names the texts that may hold one of its trigrams; a search
// confirms each candidate against the stored text.  Postings are text ids
// as varint deltas, kept in segments that each cover a range of text ids,
// 256 buckets to a row.  Texts added after the last segment are not yet
// indexed and always candidates.  Once images have landed, their texts
// are indexed in segments of some tens of millions of characters, built
// in parallel (one builder a segment) and stored in id order, each in a
// transaction of its own; such a segment is never rewritten.  Only the
// small segments small runs leave are merged, so that few remain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skdisk/catalog/sqlite.h"

namespace skdisk::catalog {

inline constexpr int kBucketBits = 19;
inline constexpr int kBucketsPerBlock = 256;

// The distinct characters of a text, each as its bytes (up to four) in
// one number.
std::vector<uint32_t> character_codes(std::string_view utf8);

// The distinct buckets of a text's trigrams, in the order first met.  A
// character is a lead byte and the continuation bytes after it.
std::vector<uint32_t> trigram_buckets(std::string_view utf8);

// Indexes the texts added since the last segment, reading them on jobs
// threads (each on its own connection to the catalogue's file), then
// merges the newest small segments.  Memory: about jobs segments' postings.
// segment_chars, when given, is the size of each segment built and of
// the smallest never merged (for tests, which cannot make gigabytes).
// False with SQLite's message.
bool update_index(Database& db, int jobs, std::string* error, int64_t segment_chars = 0);

// The texts that may hold query, sorted: those that hold each of its
// characters and, for three characters or more, whose buckets hold each of
// its trigrams; narrowed no further once a few are left.
bool candidate_texts(Database& db, std::string_view query, std::vector<int64_t>* ids, std::string* error);

}  // namespace skdisk::catalog
