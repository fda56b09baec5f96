/*
 * Answers the web server's requests with SQL over a SQLite connection that outlives them. A thread
 * takes a reader from the pool, calls begin, runs its queries, calls end and gives the reader
 * back. The queries use the connection unchecked, so they may run only after begin returned kNone.
 * begin also sets the deadline that the progress handler watches, and opening the catalogue
 * decides which condition expression the queries are built with.
 */
#include "skdisk/serve/catalog_reader.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <unordered_map>

#include "skdisk/catalog/schema.h"
#include "skdisk/serve/page_cache.h"

namespace skdisk::serve {

namespace {

// A writer holding the file this long makes the page say "busy, try again".
constexpr int kBusyMilliseconds = 2000;

// Each search on its request's thread alone: the server's threads already
// keep every processor busy when many search at once.
constexpr catalog::SearchPlan kServerSearch = {.threads = 1};

// Each connection keeps this much of the file (in KiB): the pages of its
// tables and index stay at hand (the texts are kept by the TextCache).
// Not a mapping of the file, which a file cut short under the server
// would turn into a crash rather than an error page.
const char kCachePages[] = "PRAGMA cache_size = -4096";

// The condition of a file: a column of its own where the catalogue has one.
const char kConditionColumn[] = "f.condition";
// A SQL literal, quotes included, put where the column would stand, so that column positions and
// comparisons stay the same: asking for 'whole' then matches every file, asking for another
// condition none.
const char kNoCondition[] = "'whole'";

// Twelve columns and a trailing comma: each query must add the condition as the thirteenth. The
// order is the one read_file_row reads by position, so the two change together.
const char kFileColumns[] =
    "f.id, f.image_id, f.slot, f.name, f.attributes, f.label_date, coalesce(f.date, ''), coalesce(f.error, ''), "
    "f.update_count, f.size, coalesce(f.text_id, 0), coalesce(t.chars, 0), ";
const char kImageColumns[] =
    "i.id, i.path, coalesce(i.volume, ''), coalesce(i.data_type, ''), i.fsck, "
    "(SELECT count(*) FROM files c WHERE c.image_id = i.id)";
// The same without the image's count of files, which a file's page does
// not show (counting them for every other file of the same text cost more
// than the rest of the page's reading).
const char kImageColumnsUncounted[] = "i.id, i.path, coalesce(i.volume, ''), coalesce(i.data_type, ''), i.fsck, 0";

// SQLite calls this while a statement runs; a nonzero answer stops the statement with
// SQLITE_INTERRUPT, which failure() reports as kTooSlow.
int progress(void* reader_deadline) {
  auto* deadline = static_cast<std::chrono::steady_clock::time_point*>(reader_deadline);
  return std::chrono::steady_clock::now() > *deadline ? 1 : 0;
}

void read_file_row(const catalog::Statement& s, int at, FileRow* f) {
  f->id = s.integer(at);
  f->image_id = s.integer(at + 1);
  f->slot = static_cast<int>(s.integer(at + 2));
  f->name = s.text(at + 3);
  f->attributes = s.text(at + 4);
  f->label_date = s.text(at + 5);
  f->date = s.text(at + 6);
  f->error = s.text(at + 7);
  f->update_count = s.integer(at + 8);
  f->size = s.integer(at + 9);
  f->text_id = s.integer(at + 10);
  f->chars = s.integer(at + 11);
  f->condition = s.text(at + 12);
}

// Takes six columns from position at, in the order of both image column lists.
void read_image_summary(const catalog::Statement& s, int at, ImageSummary* i) {
  i->id = s.integer(at);
  i->path = s.text(at + 1);
  i->volume = s.text(at + 2);
  i->data_type = s.text(at + 3);
  i->fsck = s.text(at + 4);
  i->files = s.integer(at + 5);
}

}  // namespace

CatalogReader::CatalogReader(std::string path, std::chrono::milliseconds time_limit, TextCache* texts)
    : path_(std::move(path)), time_limit_(time_limit), texts_(texts) {}

// Keeps the connection while path_ still names the same device and inode. Otherwise it opens a new
// one, and open_ stays false until that has worked, so a failed attempt is made again by the next
// request.
bool CatalogReader::reopen(std::string* error) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    open_ = false;
    *error = path_ + ": the catalogue is not there";
    return false;
  }
  // A catalogue replaced by another file (renamed over it) is read anew.
  if (open_ && static_cast<uint64_t>(st.st_dev) == device_ && static_cast<uint64_t>(st.st_ino) == inode_) return true;
  db_ = std::make_unique<catalog::Database>();
  open_ = false;
  if (!catalog::open_catalog(*db_, path_, false, error)) return false;
  sqlite3_busy_timeout(db_->handle(), kBusyMilliseconds);
  std::string ignored;
  db_->exec(kCachePages, &ignored);  // without it, a smaller cache
  // Asked about every 1000 steps of SQLite's virtual machine. The handler holds the address of
  // deadline_, so begin can move the deadline without registering again, but the reader must not
  // be moved in memory once open.
  sqlite3_progress_handler(db_->handle(), 1000, progress, &deadline_);
  // Asked once for each opened file; every query builder relies on the answer.
  catalog::Statement s(*db_, "SELECT 1 FROM pragma_table_info('files') WHERE name = 'condition'");
  has_conditions_ = s.ok() && s.step();
  // These come from the stat made before the opening: if the file is replaced between the two, the
  // next request sees a different inode and opens again.
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  open_ = true;
  return true;
}

// Must follow the failed call directly, since SQLite keeps only the code of the connection's
// latest call. A message already in *error is kept.
ReadFailure CatalogReader::failure(std::string* error) {
  // A catalogue that failed to open still tells why (busy, not a database).
  const bool handle = db_ && db_->handle();
  // The low byte is the primary code: an extended one such as 517 (SQLITE_BUSY_SNAPSHOT) becomes
  // 5, SQLITE_BUSY.
  const int code = handle ? sqlite3_errcode(db_->handle()) & 0xFF : SQLITE_CANTOPEN;
  if (error->empty()) *error = handle ? db_->last_error() : "the catalogue cannot be opened";
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ReadFailure::kBusy;
    case SQLITE_INTERRUPT: return ReadFailure::kTooSlow;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ReadFailure::kDamaged;
    default: return ReadFailure::kUnavailable;
  }
}

ReadFailure CatalogReader::begin(std::string* error) {
  // Set before reopen, whose own query already runs under the progress handler and would be
  // stopped by the last request's deadline.
  deadline_ = std::chrono::steady_clock::now() + time_limit_;
  if (!reopen(error)) return failure(error);
  std::string why;
  // One transaction around all of a request's queries lets them see the same state of the
  // catalogue while a writer goes on.
  if (!db_->exec("BEGIN", &why)) return failure(error);
  return ReadFailure::kNone;
}

void CatalogReader::end() {
  if (!open_) return;
  std::string ignored;
  db_->exec("COMMIT", &ignored);
}

ReadFailure CatalogReader::stats(catalog::CatalogStats* stats, std::string* error) {
  return catalog::catalog_stats(*db_, stats, error) ? ReadFailure::kNone : failure(error);
}

ReadFailure CatalogReader::browse(Browse* browse, std::string* error) {
  struct Part {
    const char* sql;
    std::vector<Counted>* into;
  };
  // Years count images, not files: an image with three files of 1991 and one of 1992 adds one to
  // each year.
  const Part parts[] = {
      {"SELECT coalesce(volume, ''), count(*) FROM images GROUP BY 1 ORDER BY 1", &browse->volumes},
      {"SELECT substr(date, 1, 4), count(DISTINCT image_id) FROM files WHERE date IS NOT NULL GROUP BY 1 ORDER BY 1",
       &browse->years},
      {"SELECT coalesce(data_type, ''), count(*) FROM images GROUP BY 1 ORDER BY 1", &browse->data_types},
  };
  for (const Part& p : parts) {
    catalog::Statement s(*db_, p.sql);
    if (!s.ok()) return failure(error);
    while (s.step()) p.into->push_back({s.text(0), s.integer(1)});
    // step() is false at the last row and on an error alike; done() tells them apart, here and in
    // the other queries.
    if (!s.done()) return failure(error);
  }
  return ReadFailure::kNone;
}

ReadFailure CatalogReader::images(const Narrowing& n, int64_t first, int64_t count, std::vector<ImageSummary>* images,
                                  bool* more, std::string* error) {
  const std::string condition = has_conditions_ ? kConditionColumn : kNoCondition;
  // Each narrowing is switched off inside the SQL by an empty parameter, so one statement serves
  // every combination. Year and condition are tested by separate EXISTS, so two different files of
  // an image may satisfy them.
  const std::string sql =
      std::string("SELECT ") + kImageColumns +
      " FROM images i WHERE (?1 = '' OR EXISTS (SELECT 1 FROM files f WHERE f.image_id = i.id "
      "AND substr(f.date, 1, 4) = ?1)) AND (?2 = '' OR coalesce(i.volume, '') = iif(?2 = '-', '', ?2)) "
      "AND (?3 = '' OR coalesce(i.data_type, '') = iif(?3 = '-', '', ?3)) AND (?4 = '' OR EXISTS (SELECT 1 FROM "
      "files f WHERE f.image_id = i.id AND " +
      condition + " = ?4)) ORDER BY i.path LIMIT ?5 OFFSET ?6";
  catalog::Statement s(*db_, sql.c_str());
  if (!s.ok()) return failure(error);
  // One row more than the page is asked for, to learn whether others follow: first 50 and count 25
  // give LIMIT 26 OFFSET 50.
  s.bind(1, n.year).bind(2, n.volume).bind(3, n.data_type).bind(4, n.condition).bind(5, count + 1).bind(6, first);
  *more = false;
  while (s.step()) {
    // Counts what is in *images, which must therefore be empty at the call.
    if (static_cast<int64_t>(images->size()) == count) {
      *more = true;
      break;
    }
    ImageSummary i;
    read_image_summary(s, 0, &i);
    images->push_back(std::move(i));
  }
  // After the break the statement is not done, though nothing failed; *more covers that case.
  return s.done() || *more ? ReadFailure::kNone : failure(error);
}

ReadFailure CatalogReader::image(int64_t id, ImageDetail* image, std::vector<FileRow>* files, std::string* error) {
  catalog::Statement s(*db_, (std::string("SELECT ") + kImageColumns +
                              ", i.sha256, coalesce(i.format, ''), i.problems, i.catalogued, i.size "
                              "FROM images i WHERE i.id = ?1")
                                 .c_str());
  if (!s.ok()) return failure(error);
  s.bind(1, id);
  // No row without an error means that no image has this id.
  if (!s.step()) return s.done() ? ReadFailure::kNotFound : failure(error);
  read_image_summary(s, 0, image);
  image->sha256 = s.text(6);
  image->format = s.text(7);
  image->problems = s.text(8);
  image->catalogued = s.text(9);
  image->size = s.integer(10);
  // The LEFT JOIN keeps files that have no text; their text_id and chars read as 0.
  const std::string sql = std::string("SELECT ") + kFileColumns + (has_conditions_ ? kConditionColumn : kNoCondition) +
                          " FROM files f LEFT JOIN texts t ON t.id = f.text_id WHERE f.image_id = ?1 ORDER BY f.slot";
  catalog::Statement f(*db_, sql.c_str());
  if (!f.ok()) return failure(error);
  f.bind(1, id);
  while (f.step()) {
    FileRow row;
    read_file_row(f, 0, &row);
    files->push_back(std::move(row));
  }
  return f.done() ? ReadFailure::kNone : failure(error);
}

ReadFailure CatalogReader::file(int64_t id, FileDetail* d, std::string* error) {
  const std::string condition = has_conditions_ ? kConditionColumn : kNoCondition;
  const std::string sql = std::string("SELECT ") + kFileColumns + condition + ", " + kImageColumnsUncounted +
                          ", coalesce(t.body, '') FROM files f JOIN images i ON i.id = f.image_id "
                          "LEFT JOIN texts t ON t.id = f.text_id WHERE f.id = ?1";
  catalog::Statement s(*db_, sql.c_str());
  if (!s.ok()) return failure(error);
  s.bind(1, id);
  if (!s.step()) return s.done() ? ReadFailure::kNotFound : failure(error);
  read_file_row(s, 0, &d->file);
  // The file's columns take 0 to 12, the image's 13 to 18, and the body is 19; a column added to
  // either list shifts these numbers.
  read_image_summary(s, 13, &d->image);
  d->body = s.text(19);
  // Without a text there is nothing to share, so the second query is skipped.
  if (d->file.text_id == 0) return ReadFailure::kNone;
  // The same column layout without the body. At most 200 files are listed, the first by path and
  // slot.
  const std::string others = std::string("SELECT ") + kFileColumns + condition + ", " + kImageColumnsUncounted +
                             " FROM files f JOIN images i ON i.id = f.image_id LEFT JOIN texts t ON t.id = f.text_id "
                             "WHERE f.text_id = ?1 AND f.id <> ?2 ORDER BY i.path, f.slot LIMIT 200";
  catalog::Statement o(*db_, others.c_str());
  if (!o.ok()) return failure(error);
  o.bind(1, d->file.text_id).bind(2, id);
  while (o.step()) {
    std::pair<FileRow, ImageSummary> other;
    read_file_row(o, 0, &other.first);
    read_image_summary(o, 13, &other.second);
    d->same_text.push_back(std::move(other));
  }
  return o.done() ? ReadFailure::kNone : failure(error);
}

// The catalogue search knows nothing of the narrowing, so hits are filtered here, and the search
// is repeated with a larger limit until the page is full or no hits remain.
ReadFailure CatalogReader::search(const std::string& query, const Narrowing& n, int64_t first, int64_t count,
                                  std::vector<SearchHit>* out, bool* more, std::string* error) {
  // A hit carries its image's path and its slot; this looks up the ids and the fields to narrow
  // by. It is prepared once and reset after each hit.
  const std::string sql = std::string("SELECT i.id, f.id, coalesce(i.volume, ''), coalesce(i.data_type, ''), ") +
                          (has_conditions_ ? kConditionColumn : kNoCondition) +
                          " FROM images i JOIN files f ON f.image_id = i.id WHERE i.path = ?1 AND f.slot = ?2";
  catalog::Statement where(*db_, sql.c_str());
  if (!where.ok()) return failure(error);
  const int64_t wanted = first + count;
  catalog::SearchPlan plan = kServerSearch;
  // Declared outside the if because plan keeps a pointer to it through every round of the loop.
  std::optional<TextCache::Generation> kept;
  if (texts_ != nullptr) plan.kept = &kept.emplace(*texts_, catalogue_generation(path_));
  // Narrowed, the search is asked for more hits until enough pass.
  int64_t limit = n.any() ? wanted * 4 + 1 : wanted + 1;
  for (;;) {
    // Each round searches from the first hit again, so both lists start empty and no hit is passed
    // twice.
    std::vector<catalog::Hit> hits;
    bool others = false;
    if (!catalog::search_catalog(*db_, query, limit, &hits, &others, error, plan)) return failure(error);
    std::vector<SearchHit> passed;
    for (catalog::Hit& h : hits) {
      SearchHit sh;
      where.bind(1, h.image).bind(2, static_cast<int64_t>(h.slot));
      if (where.step()) {
        sh.image_id = where.integer(0);
        sh.file_id = where.integer(1);
        sh.volume = where.text(2);
        sh.data_type = where.text(3);
        sh.condition = where.text(4);
      }
      where.reset();
      // Compares the first four characters; an empty or shorter date is simply unequal to a
      // four-digit year.
      if (!n.year.empty() && h.date.compare(0, 4, n.year) != 0) continue;
      if (!n.volume.empty() && sh.volume != (n.volume == "-" ? "" : n.volume)) continue;
      if (!n.data_type.empty() && sh.data_type != (n.data_type == "-" ? "" : n.data_type)) continue;
      if (!n.condition.empty() && sh.condition != n.condition) continue;
      sh.hit = std::move(h);
      passed.push_back(std::move(sh));
    }
    // For first 20 and count 10, wanted is 30: a 31st passing hit proves that more follow. When
    // the search has no others, what passed is all there is.
    if (static_cast<int64_t>(passed.size()) > wanted || !others) {
      *more = static_cast<int64_t>(passed.size()) > wanted;
      // Skips the earlier pages' hits; a first beyond the last hit gives an empty page, not a
      // failure.
      for (int64_t i = first; i < wanted && i < static_cast<int64_t>(passed.size()); ++i)
        out->push_back(std::move(passed[static_cast<size_t>(i)]));
      return ReadFailure::kNone;
    }
    // In that example a narrowed search asks for 121 hits, then 484, so few rounds are needed even
    // when few hits pass.
    limit *= 4;
  }
}

// Never waits for a reader: with none idle it makes another, so the pool grows to the largest
// number in use at once. The new one opens its connection only in begin.
std::unique_ptr<CatalogReader> ReaderPool::take() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!idle_.empty()) {
      auto reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
  }
  return std::make_unique<CatalogReader>(path_, time_limit_, texts_);
}

// The reader's transaction must have ended by now, since SQLite refuses the next request's BEGIN
// inside an open one.
void ReaderPool::give_back(std::unique_ptr<CatalogReader> reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  idle_.push_back(std::move(reader));
}

}  // namespace skdisk::serve
