// TXVCOPY, the SK floppy copier: a form of source and destination drive,
// then cylinder 0 as one raw image and cylinders 1-74 of both heads in
// batches of eight tracks held in memory, under a progress bar.  The
// destination must already carry the SK track layout.  The last drives
// are kept in TX.ENV.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "skfloppy/volume.h"
#include "toolkit/env.h"
#include "toolkit/progress_bar.h"

struct CopyChoices {
  int source = 0;  // 0..7 = A:..H:
  int destination = 0;
};

class Copier {
 public:
  static constexpr int kBatchTracks = 8;
  static constexpr int kLastCylinder = 74;                   // 75 and 76 hold no data
  static constexpr int kTotalSteps = kLastCylinder * 2 * 2;  // 296

  // One whole-track transfer: unit, command byte (56h read, 55h write),
  // cylinder, head, buffer; answers the status byte.
  using TrackTransfer = std::function<int(uint8_t, uint8_t, int, int, std::span<uint8_t>)>;

  Copier();

  // Remembered drives from the record; an index out of range keeps A:.
  void take_settings(const EnvRecord& env);
  void store_settings(EnvRecord& env) const;

  // The copy dialog: form, drive checks, confirmation, copy.  1 when the
  // dialog is to come back, 0 when the program ends.
  int dialog();
  // Copies source onto destination and asks whether to copy again: 1 for
  // another copy (also after a failure), 0 to end.
  int copy(uint8_t source, uint8_t destination);

  const CopyChoices& choices() const { return choices_; }
  void set_choices(const CopyChoices& c) { choices_ = c; }
  // Replaces the disk BIOS track transfer (tests).
  void set_track_transfer(TrackTransfer transfer) { transfer_ = std::move(transfer); }

 private:
  // Cylinder 0 and every track, landed on the destination as one.
  bool copy_whole(uint8_t source, uint8_t destination, ProgressBar& bar);
  bool copy_tracks(uint8_t source, uint8_t destination, ProgressBar& bar);

  CopyChoices choices_;
  TrackTransfer transfer_;
  std::vector<std::array<uint8_t, skfloppy::kTrackBufferBytes>> buffers_;
};

// The program: loads TX.ENV, repeats the dialog while it answers 1, saves
// the drives and answers the exit code 0.
int txvcopy_main();
