// catalog and search: images into an SQLite catalogue of their files and
// texts, and the texts found again.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <unistd.h>

#include "pc98/core/tool_machine.h"
#include "skdisk/catalog/catalog.h"
#include "skdisk/catalog/run_lock.h"
#include "skdisk/catalog/schema.h"
#include "skdisk/catalog/search.h"
#include "skdisk/image_list.h"
#include "skdisk/json.h"
#include "skdisk/records.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

namespace {

// Used when no limit is given. A given 0 is passed on as 0, which stands for all matches.
constexpr int64_t kDefaultLimit = 100;

// SQLite calls a directory "unable to open database file": say what it is.
bool names_a_directory(Cli& cli, const std::string& db) {
  // With an error code the test does not throw: a path that does not exist yet is simply no
  // directory, so a new catalogue gets past this check.
  std::error_code ec;
  if (!std::filesystem::is_directory(db, ec)) return false;
  cli.fail(db + ": a directory, not a catalogue; name its file (such as " +
           (std::filesystem::path(db) / "archive.db").string() + ")");
  return true;
}

// Prints the totals that catalog_stats gathers in one call. The partial files and deleted texts
// are mentioned only when there are some.
int show_stats(Cli& cli, catalog::Database& db) {
  catalog::CatalogStats st;
  std::string error;
  if (!catalog::catalog_stats(db, &st, &error)) return cli.fail(cli.image() + ": " + error);
  std::ostream& out = cli.out();
  out << "images:     " << st.images << " (" << st.clean << " clean, " << st.with_problems << " with problems, "
      << st.unreadable << " unreadable)\n";
  out << "files:      " << st.files << " (" << st.unreadable_files << " unreadable";
  if (st.partial_files != 0) out << ", " << st.partial_files << " partial";
  out << ")";
  if (st.deleted_texts != 0) out << ", and " << counted(static_cast<size_t>(st.deleted_texts), "deleted text");
  out << "\n";
  out << "characters: " << st.characters << " (" << st.texts << " distinct texts)\n";
  out << "database:   " << st.database_bytes << " bytes";
  // An empty catalogue would divide by zero here. The division drops the remainder: 1000 bytes
  // over 3 images prints 333.
  if (st.images > 0) out << " (" << st.database_bytes / st.images << " per image)";
  out << "\n";
  return kExitOk;
}

}  // namespace

// cli.image() is the catalogue here, and the images are the words after it. Arguments, list and
// code table are dealt with before the lock is taken, so a bad command line or a missing table
// fails without waiting for another run. Only then is the database opened, filled and finished.
int run_catalog(Cli& cli) {
  const Options& o = cli.o();
  // Statistics read the catalogue alone, so images, a list of images or pruning beside them are a
  // usage error.
  if (o.stats && (o.args.size() != 1 || o.prune || o.files_from)) return cli.usage();
  std::vector<std::string> images(o.args.begin() + 1, o.args.end());
  // The names of the list go into the same vector as those of the command line, so both are
  // catalogued in one pass. The list reader is handed std::cin for a list that comes from there.
  if (o.files_from) {
    std::string error;
    if (!read_image_list(*o.files_from, std::cin, &images, &error)) return cli.fail(error);
  }
  // Only cataloguing decodes texts; statistics work without a code table.
  if (!o.stats && !cli.load_table()) return kExitFailed;
  if (names_a_directory(cli, cli.image())) return kExitFailed;
  std::string error;
  // Another run writing the same catalogue is waited for; the lock outlives
  // the connection (declared first, it is released last).
  catalog::RunLock run_lock;
  if (!o.stats &&
      !run_lock.acquire(
          cli.image(), [&] { cli.err() << "skdisk: " << cli.image() << ": waiting for another catalog run to end\n"; },
          &error))
    return cli.fail(cli.image() + ": " + error);
  catalog::Database db;
  // The flag is true for cataloguing and false for statistics, which also took no lock above and
  // so do not wait for a running catalogue job.
  if (!catalog::open_catalog(db, cli.image(), !o.stats, &error)) return cli.fail(error);
  if (o.stats) return show_stats(cli, db);
  catalog::CatalogOptions options;
  // hardware_concurrency may return 0 when the count is unknown; max keeps at least one job.
  options.jobs = o.jobs ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.prune = o.prune;
  options.progress = pc98::stderr_is_terminal();
  options.format = o.format;
  const int code = catalog::catalog_images(db, images, cli.table(), options, cli.out(), cli.err());
  // Runs whatever code says, and while run_lock is still held, so the next run does not start
  // before this one has finished its writing.
  catalog::finish_writing(db);
  return code;
}

// The form and the query are checked before the catalogue is opened, so a bad command line gives
// exit 2 even when the catalogue cannot be opened.
int run_search(Cli& cli) {
  const Options& o = cli.o();
  const auto form = record_form(cli);
  if (!form) return kExitUsage;
  const std::string& query = o.args[1];
  if (query.empty()) return cli.usage("search needs a text to look for");
  // Half a character would match inside others.
  if (!is_utf8(query)) return cli.usage("the query is not UTF-8 text");
  if (names_a_directory(cli, cli.image())) return kExitFailed;
  catalog::Database db;
  std::string error;
  // Opened with the flag false, as for statistics: a search takes no run lock.
  if (!catalog::open_catalog(db, cli.image(), false, &error)) return cli.fail(error);
  const int64_t limit = o.limit.value_or(kDefaultLimit);
  std::vector<catalog::Hit> hits;
  bool more = false;
  if (!catalog::search_catalog(db, query, limit, &hits, &more, &error)) return cli.fail(cli.image() + ": " + error);
  std::ostream& out = cli.out();
  if (*form != RecordForm::kText) {
    RecordWriter records(out, *form, true);
    // An empty date becomes null in JSON. The text around the match is split into before, match
    // and after, so a reader need not search the line again; cut_before and cut_after say whether
    // that text was shortened.
    for (const catalog::Hit& h : hits)
      records.add("{\"image\": " + json_string(h.image) + ", \"name\": " + json_string(h.name) + ", \"slot\": " +
                  std::to_string(h.slot) + ", \"date\": " + (h.date.empty() ? "null" : json_string(h.date)) +
                  ", \"line\": " + std::to_string(h.line) + ", \"before\": " + json_string(h.before) +
                  ", \"match\": " + json_string(h.match) + ", \"after\": " + json_string(h.after) +
                  ", \"cut_before\": " + (h.cut_before ? "true" : "false") + ", \"cut_after\": " +
                  (h.cut_after ? "true" : "false") + ", \"condition\": " + json_string(h.condition) + "}");
  } else {
    // The match in bold red on a terminal, as grep marks it.
    const bool mark = &out == &std::cout && ::isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr;
    // An empty date prints as ten dashes. A condition is shown in brackets only when it is not
    // "whole", and the escape codes enclose the match alone.
    for (const catalog::Hit& h : hits)
      out << visible(h.image) << "  " << visible(h.name) << (h.condition == "whole" ? "" : " [" + h.condition + "]")
          << "  " << (h.date.empty() ? "----------" : h.date) << "  " << h.line << ": " << (h.cut_before ? "..." : "")
          << h.before << (mark ? "\x1b[1;31m" : "") << h.match << (mark ? "\x1b[m" : "") << h.after
          << (h.cut_after ? "..." : "") << "\n";
  }
  // Goes to err, so that JSON on out stays parseable when the limit cuts the hits short.
  if (more)
    cli.err() << "skdisk: more than " << counted(static_cast<size_t>(limit), "match", "matches")
              << "; --limit N shows more (0: all)\n";
  // As grep: nothing found is exit 1.
  return hits.empty() ? kExitFailed : kExitOk;
}

}  // namespace skdisk
