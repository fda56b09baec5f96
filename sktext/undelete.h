// Bringing back deleted SK files, by the rules TXUNDEL and skdisk share:
// the runs of data sectors over the whole data area that no file label
// covers - those of files deleted at the end of the data included - split
// where a sector ends with an end code and nothing after it (several
// deleted files back to back) and where a sector holds a single byte value
// throughout (the fill of a format, never text), the first characters of
// each through the code table, the name proposed for each, and labels
// written for the runs picked.  Files are added after the highest end of
// data, so a run below it is intact; one at or above it may have lost its
// beginning to a file added since (and deleted again).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/core/bios.h"
#include "skfloppy/volume.h"

struct DeletedRun {
  int first = 0;  // linear sector numbers
  int last = 0;
  std::vector<uint8_t> data;  // the sectors' bytes
};

// Reads one data sector.
enum class SectorRead { kOk, kUnreadable, kGaveUp };
using SectorReader = std::function<SectorRead(int linear, std::span<uint8_t, 256> out)>;

// The uncovered runs of image, split into files.  An unreadable sector ends
// a run and belongs to none.  false when the reader gave up.
bool find_deleted_runs(skfloppy::ConstIndexImage image, const SectorReader& read, std::vector<DeletedRun>* runs);

// The first characters of an SK text as Shift-JIS, at most max_bytes
// bytes of whole characters; line ends and control bytes become blanks.
std::string undelete_preview(std::span<const uint8_t> data, const CodeTable& table, int max_bytes);

// A label left in a free slot (its "HD" gone) whose extent begins where the
// run does: the deleted file's own name, when it survives.  nullopt when
// no such slot is there.
std::optional<skfloppy::SkName> surviving_name(skfloppy::ConstIndexImage image, const DeletedRun& run);

// True when the run may hold a later file's data over the deleted one's: it
// lies at or past the point where the next file is added, where files
// added and deleted since would have been written.
bool may_be_reused(skfloppy::ConstIndexImage image, const DeletedRun& run);

// The name proposed for a run: the surviving name when no file has it,
// else "DEL" and the five digits of its first sector (DEL01002).
skfloppy::SkName proposed_undelete_name(skfloppy::ConstIndexImage image, const DeletedRun& run);

struct UndeletePick {
  int run = 0;  // index into the runs
  skfloppy::SkName name{};
};

// Writes the labels of the picked runs into image (readable form): each in
// the slot a new file of that name would take, update count "00", date.
// false (image as it was) when a name is on the floppy already or no slot
// is free.  slots (may be null) receives the slots written.
bool restore_labels(skfloppy::IndexImage image, std::span<const DeletedRun> runs, std::span<const UndeletePick> picks,
                    const pc98::CalendarTime& date, std::vector<int>* slots = nullptr);
