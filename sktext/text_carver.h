// Finding SK texts in the data area of a floppy whose labels are gone, by
// their content alone: a sector of an SK text is 128 code words that the
// code table knows (characters, line ends, the few codes without output),
// and the last sector of a text ends with its end code or the zero fill
// after it.  Runs of such sectors in disk order are joined into texts and
// split where a text ends, where a label that survives says one begins or
// ends, and where sectors that hold no text lie between.  Across sectors
// that cannot be read nothing on the disk says whether a text ended there:
// the content on both sides decides, and where it cannot, the run is split
// (two pieces of one text are better than two texts in one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "codetable/code_table.h"
#include "skfloppy/volume.h"

namespace sktext {

// How much of a 256-byte sector reads as SK text.
struct SectorVerdict {
  int words = 0;      // words before the end code (or all 128)
  int known = 0;      // of them, words the table or the decoder knows
  bool ends = false;  // an end code, and only zeros after it
  bool text() const { return words > 0 && known * 10 >= words * 9; }
  double share() const { return words == 0 ? 0.0 : static_cast<double>(known) / words; }
};
SectorVerdict judge_sector(std::span<const uint8_t, skfloppy::kMfmSectorBytes> sector, const CodeTable& table);

// A label found on cylinder 0, that of a file or one left in a free slot.
struct KnownExtent {
  int slot = -1;
  int first = 0;  // linear numbers, the data sectors first..last
  int last = 0;
  bool deleted = false;  // left in a free slot
};
// The labels of image whose data sectors lie in the data area, those of
// files and those left in free slots, in slot order.
std::vector<KnownExtent> known_extents(skfloppy::ConstIndexImage image);

// What ends a carved text.
enum class TextEnd : uint8_t {
  kEndCode,      // its end code (or the zero fill after it)
  kLabel,        // a fitting label's extent ends, or another's begins
  kNoText,       // a sector that holds no text, or the end of the data area
  kLostSectors,  // unreadable sectors after which nothing says the text goes on
};

struct CarvedText {
  int first = 0;  // linear numbers
  int last = 0;
  std::vector<int> unreadable;       // sectors inside that could not be read
  double confidence = 0;             // 0..1: how surely this is one whole SK text
  std::optional<KnownExtent> label;  // a label whose extent it is
  TextEnd end = TextEnd::kNoText;
  // It begins right after unreadable sectors and no label says it begins
  // there: its beginning may be lost, or it may be the rest of the text
  // before them.
  bool after_lost = false;
};

// Whether the text before a run of lost sectors goes on after it, by the
// words on both sides (each a list of readable runs of words, in disk
// order, the end code and what follows it left out): after a single lost
// sector, a sector that begins inside a line cannot be the first of a
// text (a text begins with its first line); and lines that begin alike on
// both sides are lines of one text.  False when neither says so.
bool continues_across(std::span<const std::vector<uint16_t>> before, std::span<const std::vector<uint16_t>> after,
                      int lost);

// Reads one sector: true with its bytes, false when it cannot be read.
using CarverRead = std::function<bool(int linear, std::span<uint8_t, skfloppy::kMfmSectorBytes> out)>;

// The texts of the data area in disk order.  Unreadable sectors stay in
// the text around them where continues_across says it goes on after them
// or a fitting label covers them; labels split runs at their extents'
// ends where they fit (their sectors text or lost, not fill).
std::vector<CarvedText> carve_texts(const CarverRead& read, const CodeTable& table,
                                    std::span<const KnownExtent> labels);

}  // namespace sktext
