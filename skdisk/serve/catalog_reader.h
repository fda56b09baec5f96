// The web server's only access to the catalogue: every query it makes
// besides the search itself (which is catalog/search's), on a read-only
// connection, each request in a read transaction of its own and stopped
// after a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "skdisk/catalog/catalog.h"
#include "skdisk/catalog/search.h"
#include "skdisk/catalog/sqlite.h"
#include "skdisk/serve/text_cache.h"

namespace skdisk::serve {

// What went wrong with a request's reading, for its error page.
enum class ReadFailure { kNone, kNotFound, kBusy, kTooSlow, kDamaged, kUnavailable };

struct ImageSummary {
  int64_t id = 0;
  std::string path, volume, data_type, fsck;
  int64_t files = 0;
};

struct ImageDetail : ImageSummary {
  std::string sha256, format, problems, catalogued;
  int64_t size = 0;
};

struct FileRow {
  int64_t id = 0, image_id = 0;
  int slot = 0;
  std::string name, attributes, label_date, date, error, condition;
  int64_t update_count = 0, size = 0, text_id = 0, chars = 0;  // text_id 0: no text
};

struct FileDetail {
  FileRow file;
  ImageSummary image;                                       // here and in same_text without its count of files
  std::string body;                                         // the text in lossless UTF-8
  std::vector<std::pair<FileRow, ImageSummary>> same_text;  // other files of the same text
};

// Narrowing of a search or of the image list; empty fields do not narrow,
// "-" asks for the empty volume name or data type.
struct Narrowing {
  std::string year, volume, data_type, condition;
  bool any() const { return !year.empty() || !volume.empty() || !data_type.empty() || !condition.empty(); }
};

struct SearchHit {
  catalog::Hit hit;
  int64_t image_id = 0, file_id = 0;
  std::string volume, data_type, condition;
};

struct Counted {
  std::string key;
  int64_t count = 0;
};

struct Browse {
  std::vector<Counted> volumes, years, data_types;
};

// A read-only connection to the catalogue at path, opened again when the
// file there is replaced.
class CatalogReader {
 public:
  // texts, when given, are kept across requests for the searches.
  CatalogReader(std::string path, std::chrono::milliseconds time_limit, TextCache* texts = nullptr);

  // Starts a request: a fresh read transaction.  False with the failure.
  ReadFailure begin(std::string* error);
  void end();

  ReadFailure stats(catalog::CatalogStats* stats, std::string* error);
  ReadFailure browse(Browse* browse, std::string* error);
  // Images first..first+count-1 in path order; *more when others follow.
  ReadFailure images(const Narrowing& narrowing, int64_t first, int64_t count, std::vector<ImageSummary>* images,
                     bool* more, std::string* error);
  ReadFailure image(int64_t id, ImageDetail* image, std::vector<FileRow>* files, std::string* error);
  ReadFailure file(int64_t id, FileDetail* detail, std::string* error);
  // Hits first..first+count-1 of the narrowed search; *more when others follow.
  ReadFailure search(const std::string& query, const Narrowing& narrowing, int64_t first, int64_t count,
                     std::vector<SearchHit>* hits, bool* more, std::string* error);
  // Whether the files have a condition of their own (whole, partial, deleted).
  bool has_conditions() const { return has_conditions_; }

 private:
  ReadFailure failure(std::string* error);
  bool reopen(std::string* error);

  std::string path_;
  std::chrono::milliseconds time_limit_;
  TextCache* texts_;
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<catalog::Database> db_;
  bool open_ = false, has_conditions_ = false, timed_out_ = false;
  uint64_t device_ = 0, inode_ = 0;
};

// Readers for requests on many threads: each request takes one, alone,
// and gives it back (its connection stays open for the next).
class ReaderPool {
 public:
  ReaderPool(std::string path, std::chrono::milliseconds time_limit, TextCache* texts = nullptr)
      : path_(std::move(path)), time_limit_(time_limit), texts_(texts) {}
  std::unique_ptr<CatalogReader> take();
  void give_back(std::unique_ptr<CatalogReader> reader);

 private:
  std::string path_;
  std::chrono::milliseconds time_limit_;
  TextCache* texts_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<CatalogReader>> idle_;
};

}  // namespace skdisk::serve
