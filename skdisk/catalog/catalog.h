// Adding images to the catalogue: readers in parallel (digest, then the
// image read into rows when it is new or changed), one writer that lands
// each image in a transaction of its own, the images that are gone pruned,
// and the catalogue's summary.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "skdisk/catalog/image_record.h"
#include "skdisk/catalog/sqlite.h"

namespace skdisk::catalog {

struct CatalogOptions {
  int jobs = 1;
  bool prune = false;                       // drop the images whose file is gone
  bool progress = false;                    // a progress line on err
  std::optional<pc98::ImageFormat> format;  // --format: every image read as that container
};

// Catalogues the images (paths as given; stored absolute) into the open
// catalogue.  Summary on out, a line per image that could not be read on
// err.  The exit code: failed when an image file could not be read at all.
int catalog_images(Database& db, const std::vector<std::string>& images, const CodeTable& table,
                   const CatalogOptions& options, std::ostream& out, std::ostream& err);

// Lands one record: the image's rows (and those it replaces) in one
// transaction.  False with SQLite's message.
bool store_image(Database& db, const ImageRecord& record, std::string* error);

struct CatalogStats {
  int64_t images = 0, clean = 0, with_problems = 0, unreadable = 0;
  int64_t files = 0, unreadable_files = 0, characters = 0, texts = 0, database_bytes = 0;
  int64_t partial_files = 0, deleted_texts = 0;  // damaged files catalogued as far as they read; undeletable runs
};
bool catalog_stats(Database& db, CatalogStats* stats, std::string* error);

}  // namespace skdisk::catalog
