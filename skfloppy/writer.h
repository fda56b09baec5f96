// Adding a file to an SK floppy: the one writer every program that puts
// files on a floppy uses.  It finds the slot (the file of that name, the
// slot of a fresh floppy's whole-disk label, or the first free slot),
// writes the data append-only after the highest end of data, one 256-byte
// sector per transfer, and on close rebuilds the label and writes back its
// sector of cylinder 0.  It asks nothing: the caller confirms overwriting
// and shows the messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "skfloppy/volume.h"

namespace skfloppy {

enum class AddStatus {
  kOk,
  kNameExists,      // a file of that name is on the floppy; open again with overwrite
  kIndexFull,       // "索引シリンダがいっぱいです"
  kDiskFull,        // "フロッピーがいっぱいです": nothing past cylinder 74 is written
  kTransferFailed,  // the disk BIOS answered status()
  kNotOpen,
};

// Where a new file goes, computed from the readable image.
struct AddPlan {
  int slot = -1;
  bool replaces = false;   // slot held a file of that name
  int first_linear = 0;    // first data sector
  int previous_count = 0;  // update count of the replaced file
};
// kNameExists (with the plan) when the name is on the floppy and overwrite
// is false; kIndexFull when no slot is free.
AddStatus plan_add(ConstIndexImage image, const SkName& name, bool overwrite, AddPlan* plan);

class SkFileWriter {
 public:
  // image: the floppy's cylinder 0 in readable form, updated on close.
  SkFileWriter(uint8_t unit, IndexImage image) : unit_(unit), image_(image) {}

  AddStatus open(const SkName& name, bool overwrite);
  // Appends data; full sectors go to the floppy at once.
  AddStatus write(std::span<const uint8_t> data);
  // Pads and writes the last sector, rebuilds the label with date and
  // writes its sector of cylinder 0.
  AddStatus close(const pc98::CalendarTime& date);
  AddStatus close();  // today's date from the calendar clock

  const AddPlan& plan() const { return plan_; }
  uint8_t status() const { return status_; }  // of a failed transfer
  int64_t bytes_written() const { return bytes_; }

 private:
  // Gives bytes (at most a sector, padded with zeros) the next sector; the
  // sectors of a track go to the floppy together, when the track is full.
  AddStatus add_sector(std::span<const uint8_t> bytes);
  AddStatus write_run();

  uint8_t unit_;
  IndexImage image_;
  SkName name_{};
  AddPlan plan_;
  bool open_ = false;
  int next_linear_ = 0;
  std::vector<uint8_t> pending_;  // the start of a sector
  std::vector<uint8_t> run_;      // whole sectors of this track not yet written
  int run_first_ = 0;             // the first of them
  int64_t bytes_ = 0;
  uint8_t status_ = 0;
};

// Rebuilds slot as the label of an added file (all of it blank first).
void build_file_label(LabelSlot slot, const SkName& name, int update_count, int first_linear, int last_linear,
                      const pc98::CalendarTime& date);

}  // namespace skfloppy
