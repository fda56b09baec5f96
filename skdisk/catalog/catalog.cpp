#include "skdisk/catalog/catalog.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "pc98/disk/disk_image.h"
#include "pc98/disk/image_store.h"
#include "skdisk/catalog/text_index.h"
#include "skdisk/parallel_for.h"
#include "skdisk/sha256.h"
#include "skdisk/skdisk.h"
#include "skdisk/wording.h"

namespace skdisk::catalog {

namespace fs = std::filesystem;

namespace {

std::string now_iso() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// The separator goes in only once out holds something, so there is no newline at the end. An image
// without problems gives an empty string, not NULL, as the problems column is NOT NULL.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// The writer's statements, prepared once for the whole run.
class Writer {
 public:
  explicit Writer(Database& db) : db_(db) {}

  bool ok() const {
    return find_image_.ok() && old_texts_.ok() && drop_files_.ok() && drop_image_.ok() && add_image_.ok() &&
           find_text_.ok() && add_text_.ok() && add_file_.ok() && drop_orphan_.ok();
  }

  bool store(const ImageRecord& r, std::string* error) {
    return in_transaction(error, [&] {
      std::vector<int64_t> old;
      if (!drop(r.path, &old)) return false;
      add_image_.bind(1, r.path).bind(2, r.sha256).bind(3, r.size);
      if (r.format.empty())
        add_image_.bind_null(4);
      else
        add_image_.bind(4, r.format);
      if (r.fsck == kUnreadable)
        add_image_.bind_null(5).bind_null(6);
      else
        add_image_.bind(5, r.volume).bind(6, r.data_type);
      add_image_.bind(7, r.fsck).bind(8, joined(r.problems)).bind(9, now_iso());
      if (!add_image_.run()) return false;
      const int64_t image_id = db_.last_insert_id();
      for (const FileRecord& f : r.files) {
        std::optional<int64_t> text_id;
        if (f.readable) {
          text_id = text(f);
          if (!text_id) return false;
        }
        add_file_.bind(1, image_id).bind(2, int64_t{f.slot}).bind(3, f.name).bind(4, int64_t{f.update_count});
        add_file_.bind(5, f.attributes).bind(6, f.label_date);
        if (f.date.empty())
          add_file_.bind_null(7);
        else
          add_file_.bind(7, f.date);
        add_file_.bind(8, f.size);
        if (text_id)
          add_file_.bind(9, *text_id).bind_null(10);
        else
          add_file_.bind_null(9).bind(10, f.error);
        add_file_.bind(11, f.condition);
        if (f.lost_sectors.empty())
          add_file_.bind_null(12);
        else
          add_file_.bind(12, f.lost_sectors);
        if (!add_file_.run()) return false;
      }
      return drop_orphans(old);
    });
  }

  // The image at path and its rows dropped.
  bool remove(const std::string& path, std::string* error) {
    return in_transaction(error, [&] {
      std::vector<int64_t> old;
      return drop(path, &old) && drop_orphans(old);
    });
  }

 private:
  // Runs body between BEGIN and COMMIT; body answers false to have everything undone. BEGIN
  // IMMEDIATE takes the write lock at the start, so a competing writer shows up before any row is
  // changed. The message is fetched before ROLLBACK, which could replace it, and ROLLBACK's own
  // result goes to ignored so that the first cause is the one reported.
  template <typename Body>
  bool in_transaction(std::string* error, Body body) {
    std::string ignored;
    if (!db_.exec("BEGIN IMMEDIATE", error)) return false;
    if (body() && db_.exec("COMMIT", error)) return true;
    if (error->empty()) *error = db_.last_error();
    db_.exec("ROLLBACK", &ignored);
    return false;
  }

  // The rows of the image at path, and the texts its files named.
  bool drop(const std::string& path, std::vector<int64_t>* old_texts) {
    find_image_.bind(1, path);
    const bool found = find_image_.step();
    const int64_t id = found ? find_image_.integer(0) : 0;
    find_image_.reset();
    // A path not in the catalogue yet is no failure; old_texts is just left empty.
    if (!found) return true;
    // The text ids have to be collected before the file rows that name them are deleted.
    old_texts_.bind(1, id);
    while (old_texts_.step()) old_texts->push_back(old_texts_.integer(0));
    old_texts_.reset();
    // Files go before the image row that their image_id references.
    drop_files_.bind(1, id);
    drop_image_.bind(1, id);
    return drop_files_.run() && drop_image_.run();
  }

  // A text no file names any more goes (and with it its index entries).
  bool drop_orphans(const std::vector<int64_t>& texts) {
    // The DELETE checks for remaining files itself, so a text that another image still names
    // stays. Ids of texts still in use can therefore be passed in freely.
    for (int64_t id : texts) {
      drop_orphan_.bind(1, id);
      if (!drop_orphan_.run()) return false;
    }
    return true;
  }

  // The text's row: the one of the same content, or a new one.
  std::optional<int64_t> text(const FileRecord& f) {
    // Looked up by the digest of the content, which is unique in texts: the same manuscript on ten
    // images has one row here and ten in files.
    find_text_.bind(1, f.text_sha256);
    std::optional<int64_t> id;
    if (find_text_.step()) id = find_text_.integer(0);
    find_text_.reset();
    if (id) return id;
    add_text_.bind(1, f.text_sha256).bind(2, f.chars).bind(3, f.text);
    if (!add_text_.run()) return std::nullopt;
    return db_.last_insert_id();
  }

  Database& db_;
  Statement find_image_{db_, "SELECT id FROM images WHERE path = ?1"};
  Statement old_texts_{db_, "SELECT DISTINCT text_id FROM files WHERE image_id = ?1 AND text_id IS NOT NULL"};
  Statement drop_files_{db_, "DELETE FROM files WHERE image_id = ?1"};
  Statement drop_image_{db_, "DELETE FROM images WHERE id = ?1"};
  Statement add_image_{db_,
                       "INSERT INTO images (path, sha256, size, format, volume, data_type, fsck, problems, catalogued) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"};
  Statement find_text_{db_, "SELECT id FROM texts WHERE sha256 = ?1"};
  Statement add_text_{db_, "INSERT INTO texts (sha256, chars, body) VALUES (?1, ?2, ?3)"};
  Statement add_file_{db_,
                      "INSERT INTO files (image_id, slot, name, update_count, attributes, label_date, date, size, "
                      "text_id, error, condition, lost_sectors) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                      "?12)"};
  Statement drop_orphan_{db_,
                         "DELETE FROM texts WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM files WHERE text_id = ?1)"};
};

// What a reader hands the writer: a record to land, or nothing to do.
struct Outcome {
  // Starts as kFailed, so a reader that only fills in error has already reported a failure.
  enum Kind { kStore, kUnchanged, kFailed } kind = kFailed;
  ImageRecord record;
  std::string error;
};

// Readers put outcomes in, the writer takes them out in any order; a full
// queue holds the readers back so that memory stays bounded.  Once every
// reader has said it is done, an empty queue is the end.
class Queue {
 public:
  Queue(size_t capacity, int readers) : capacity_(capacity), readers_(readers) {}
  void put(Outcome o) {
    std::unique_lock<std::mutex> hold(lock_);
    room_.wait(hold, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(o));
    ready_.notify_one();
  }
  void reader_done() {
    std::lock_guard<std::mutex> hold(lock_);
    --readers_;
    ready_.notify_all();
  }
  std::optional<Outcome> take() {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] { return !items_.empty() || readers_ == 0; });
    if (items_.empty()) return std::nullopt;
    Outcome o = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return o;
  }

 private:
  size_t capacity_;
  int readers_;
  std::mutex lock_;
  std::condition_variable room_, ready_;
  std::deque<Outcome> items_;
};

// The whole file, or nullopt with the reason.
std::optional<std::vector<uint8_t>> file_bytes(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

// An image that did not load: when its bytes read and are no image it is
// recorded as unreadable by their digest; when they read and parse, or do
// not read, the load failed for want of reading it (a lock, an I/O error),
// which is no state of the image: the run fails and the next one tries it
// again.
void settle_unloaded(std::optional<pc98::ImageFormat> given, Outcome* o) {
  const std::string& path = o->record.path;
  std::string why;
  const auto bytes = file_bytes(path, &why);
  if (!bytes) {
    o->kind = Outcome::kFailed;
    o->error = why;
    return;
  }
  std::string parse_error;
  const auto format = given ? given : pc98::image_format_of_file(path, *bytes, &parse_error);
  if (format && pc98::parse_image(*format, *bytes, &parse_error)) {
    o->kind = Outcome::kFailed;
    o->error = o->record.problems.empty() ? "cannot be read" : o->record.problems.front();
    return;
  }
  o->record.sha256 = sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  o->record.size = static_cast<int64_t>(bytes->size());
}

}  // namespace

// Prepares the statements for this one record; catalog_images instead keeps one Writer for its
// whole run.
bool store_image(Database& db, const ImageRecord& record, std::string* error) {
  Writer w(db);
  if (!w.ok()) {
    *error = db.last_error();
    return false;
  }
  return w.store(record, error);
}

int catalog_images(Database& db, const std::vector<std::string>& images, const CodeTable& table,
                   const CatalogOptions& options, std::ostream& out, std::ostream& err) {
  Writer writer(db);
  if (!writer.ok()) {
    err << "skdisk: the catalogue cannot be written: " << db.last_error() << "\n";
    return kExitFailed;
  }
  // Each image once, by its absolute path.
  std::vector<std::string> paths;
  std::set<std::string> seen;
  std::error_code ec;
  for (const std::string& image : images) {
    std::string p = fs::absolute(image, ec).lexically_normal().string();
    if (seen.insert(p).second) paths.push_back(std::move(p));
  }
  std::unordered_map<std::string, std::string> known;  // path -> sha256
  {
    Statement s(db, "SELECT path, sha256 FROM images");
    while (s.step()) known.emplace(s.text(0), s.text(1));
  }

  const int jobs = static_cast<int>(
      std::clamp<size_t>(static_cast<size_t>(std::clamp(options.jobs, 1, 64)), 1, std::max<size_t>(paths.size(), 1)));
  // One producer: the pool of readers, done when its last image is handed over.
  Queue queue(static_cast<size_t>(jobs) * 4, 1);
  std::atomic<bool> stop{false};  // the catalogue cannot be written: no more images
  auto read_one = [&](ImageVolume& volume, size_t i) {
    if (stop) return;
    Outcome o;
    o.record.path = paths[i];
    // A path catalogued before is hashed first, to skip it unchanged; a
    // new one is hashed as it is read.
    std::string why;
    const auto k = known.find(paths[i]);
    if (k != known.end()) {
      const auto sha = sha256_of_file(paths[i], &why);
      if (!sha || *sha == k->second) {
        if (sha)
          o.kind = Outcome::kUnchanged;
        else
          o.error = why;
        queue.put(std::move(o));
        return;
      }
    }
    o.kind = Outcome::kStore;
    read_image_record(volume, table, options.format, &o.record);
    if (o.record.sha256.empty()) settle_unloaded(options.format, &o);
    queue.put(std::move(o));
  };
  // The readers run while this thread stores what they hand over.
  std::thread readers([&] {
    parallel_for<ImageVolume>(paths.size(), jobs, read_one);
    queue.reader_done();
  });

  int64_t stored = 0, unchanged = 0, failed = 0, troubled = 0;
  size_t done = 0;
  std::string database_error;
  // A message replaces the progress line, which the next image draws again.
  const char* line_start = options.progress ? "\r\x1b[K" : "";
  while (auto taken = queue.take()) {
    Outcome& o = *taken;
    if (stop) continue;  // the readers' last images, after the catalogue failed
    ++done;
    if (o.kind == Outcome::kStore) {
      std::string why;
      if (writer.store(o.record, &why)) {
        ++stored;
        if (o.record.fsck != kClean) ++troubled;
        if (o.record.fsck == kUnreadable)
          err << line_start << "skdisk: " << o.record.path << ": recorded as unreadable: " << o.record.problems.front()
              << "\n";
      } else {
        // A database that failed once (full, its lock broken, an I/O
        // error) fails every later image too, each after the busy wait.
        stop = true;
        database_error = why;
        --done;
        continue;
      }
    } else if (o.kind == Outcome::kUnchanged) {
      ++unchanged;
    }
    if (o.kind == Outcome::kFailed) {
      ++failed;
      err << line_start << "skdisk: " << o.record.path << ": " << o.error << "\n";
    }
    if (options.progress)
      err << "\rskdisk: catalog " << done << "/" << paths.size() << " images (" << unchanged << " unchanged)"
          << std::flush;
  }
  readers.join();
  if (options.progress && !paths.empty()) err << "\n";
  if (stop) {
    err << "skdisk: " << db.file_name() << ": the catalogue cannot be written: " << database_error << "\n";
    out << paths.size() << " images: " << stored << " catalogued (" << troubled << " with problems), " << unchanged
        << " unchanged, " << failed << " failed, " << paths.size() - done << " not done\n";
    return kExitFailed;
  }

  int64_t pruned = 0;
  if (options.prune) {
    std::vector<std::string> gone;
    {
      Statement s(db, "SELECT path FROM images");
      while (s.step())
        if (!fs::exists(fs::path(s.text(0)), ec)) gone.push_back(s.text(0));
    }
    for (const std::string& path : gone) {
      std::string why;
      if (writer.remove(path, &why)) {
        ++pruned;
      } else {
        ++failed;
        err << "skdisk: " << path << ": cannot be pruned: " << why << "\n";
      }
    }
  }
  // The texts that landed indexed, in parallel now that the images are in.
  std::string index_error;
  if (!update_index(db, options.jobs, &index_error)) {
    ++failed;
    err << "skdisk: " << db.file_name() << ": the index cannot be brought up to date: " << index_error << "\n";
  }
  out << counted(paths.size(), "image") << ": " << stored << " catalogued (" << troubled << " with problems), "
      << unchanged << " unchanged, " << failed << " failed";
  if (options.prune) out << ", " << pruned << " pruned";
  out << "\n";
  return failed == 0 ? kExitOk : kExitFailed;
}

bool catalog_stats(Database& db, CatalogStats* st, std::string* error) {
  Statement images(
      db,
      "SELECT count(*), count(*) FILTER (WHERE fsck = 'clean'), count(*) FILTER (WHERE fsck = 'problems'), "
      "count(*) FILTER (WHERE fsck = 'unreadable') FROM images");
  Statement files(db,
                  "SELECT count(*) FILTER (WHERE f.condition <> 'deleted'), count(*) FILTER (WHERE f.text_id IS NULL), "
                  "coalesce(sum(t.chars) FILTER (WHERE f.condition <> 'deleted'), 0), "
                  "count(*) FILTER (WHERE f.condition = 'partial'), count(*) FILTER (WHERE f.condition = 'deleted') "
                  "FROM files f LEFT JOIN texts t ON t.id = f.text_id");
  Statement texts(db, "SELECT count(*) FROM texts");
  Statement size(db, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  if (!images.ok() || !files.ok() || !texts.ok() || !size.ok() || !images.step() || !files.step() || !texts.step() ||
      !size.step()) {
    *error = db.last_error();
    return false;
  }
  st->images = images.integer(0);
  st->clean = images.integer(1);
  st->with_problems = images.integer(2);
  st->unreadable = images.integer(3);
  st->files = files.integer(0);
  st->unreadable_files = files.integer(1);
  st->characters = files.integer(2);
  st->partial_files = files.integer(3);
  st->deleted_texts = files.integer(4);
  st->texts = texts.integer(0);
  st->database_bytes = size.integer(0);
  return true;
}

}  // namespace skdisk::catalog
