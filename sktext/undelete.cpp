/*
 * Brings deleted texts back from what the index image still says and what the data sectors still
 * hold. A scan marks the sectors that file labels cover and joins the others into runs. A run's
 * bytes can then pass through the word source and the text decoder for a preview, and its first
 * sector is matched with the free slots to find a name. Restoring takes runs and picks from the
 * caller and changes only the index image in memory. No state is kept between calls.
 */
#include "sktext/undelete.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "pc98/text/sjis.h"
#include "skfloppy/writer.h"
#include "sktext/sk_text_decoder.h"

using namespace skfloppy;

namespace {

constexpr int kSector = kMfmSectorBytes;

// A sector ends a file when its last word is an end code: 0x0000 (the end
// code or the zero fill after the text) or 0xFFFF (an end code that
// reaches the end of the sector).
bool ends_a_file(std::span<const uint8_t> s) {
  const unsigned w = static_cast<unsigned>(s[kSector - 2]) << 8 | s[kSector - 1];
  return w == 0x0000 || w == 0xFFFF;
}

// One byte value throughout: zeros, or the fill byte of a format.
bool uniform(std::span<const uint8_t> d) {
  return std::all_of(d.begin(), d.end(), [&](uint8_t b) { return b == d[0]; });
}

// Feeds a block of memory to SkWordSource, answering -1 after the last byte. It holds only a span,
// so the block must outlive it.
class MemoryBytes : public SkByteSource {
 public:
  explicit MemoryBytes(std::span<const uint8_t> d) : d_(d) {}
  int nextByte() override { return pos_ < d_.size() ? d_[pos_++] : -1; }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

LabelSlot slot_of(ConstIndexImage image, int s) {
  return LabelSlot(IndexImage(const_cast<uint8_t*>(image.data()), kIndexImageBytes), s);
}

}  // namespace

bool find_deleted_runs(ConstIndexImage image, const SectorReader& read, std::vector<DeletedRun>* runs) {
  runs->clear();
  std::vector<bool> covered(static_cast<size_t>(kLinearMax) + 2, false);
  for (int s = 0; s < kSlotCount; ++s) {
    const LabelSlot slot = slot_of(image, s);
    if (slot.state() != SlotState::kFile) continue;
    const auto b = slot.extent_begin();
    const auto e = slot.end_of_data();
    if (!b || !e) continue;
    // The end is exclusive. Both bounds are clamped to the data area, so the extent of a damaged
    // label cannot index past covered.
    for (int n = std::max(*b, kDataFirstLinear); n < std::min(*e, kDataLastLinear + 1); ++n)
      covered[static_cast<size_t>(n)] = true;
  }
  std::array<uint8_t, kSector> sector;
  DeletedRun piece;
  const auto finish = [&] {
    if (!piece.data.empty()) runs->push_back(piece);
    piece = DeletedRun{};
  };
  // The whole data area: the files deleted last lie after the highest end
  // of data that remains.
  for (int n = kDataFirstLinear; n <= kDataLastLinear; ++n) {
    if (covered[static_cast<size_t>(n)]) {
      finish();
      continue;
    }
    const SectorRead r = read(n, sector);
    // The runs finished so far stay in *runs; the piece still open is dropped.
    if (r == SectorRead::kGaveUp) return false;
    // The order matters: after a failed read the buffer need not hold this sector's bytes, so
    // uniform must not look at them.
    if (r == SectorRead::kUnreadable || uniform(sector)) {
      finish();
      continue;
    }
    if (piece.data.empty()) piece.first = n;
    piece.last = n;
    piece.data.insert(piece.data.end(), sector.begin(), sector.end());
    // The sector with the end code still belongs to the run it closes; the next one starts
    // another.
    if (ends_a_file(sector)) finish();
  }
  finish();
  return true;
}

std::string undelete_preview(std::span<const uint8_t> data, const CodeTable& table, int max_bytes) {
  MemoryBytes bytes(data);
  SkWordSource words(bytes);
  SkTextDecoder decoder(words, table);
  decoder.reset();
  std::string out;
  // Zero bytes add nothing to the output, so the passes are bounded as well: at most 224 for
  // max_bytes 40.
  for (int guard = 0; guard < 4 * max_bytes + 64; ++guard) {
    const int c = decoder.nextByte();
    if (c < 0 || c == 0x1A) break;
    if (c == 0) continue;
    const auto b = static_cast<uint8_t>(c);
    if (pc98::sjis::is_lead(b)) {
      const int t = decoder.nextByte();
      if (t < 0 || t == 0x1A) break;
      // Both bytes go in or neither: with max_bytes 5 and four bytes written, 4 + 2 > 5 stops
      // before the pair.
      if (static_cast<int>(out.size()) + 2 > max_bytes) break;
      out += static_cast<char>(b);
      out += static_cast<char>(t);
      continue;
    }
    if (static_cast<int>(out.size()) + 1 > max_bytes) break;
    out += b < 0x20 || b == 0x7F ? ' ' : static_cast<char>(b);
  }
  // CR LF as two blanks reads better as one.
  std::string compact;
  // Shift-JIS trail bytes start at 40h, so a blank found here is never half a character.
  for (char ch : out)
    if (!(ch == ' ' && !compact.empty() && compact.back() == ' ')) compact += ch;
  return compact;
}

bool restore_labels(IndexImage image, std::span<const DeletedRun> runs, std::span<const UndeletePick> picks,
                    const pc98::CalendarTime& date, std::vector<int>* slots) {
  std::vector<int> written;
  // Labels go into a copy, and image changes only after the last pick has succeeded. Each plan is
  // made on the copy with the labels of the earlier picks in it, so their slots are no longer
  // free.
  std::array<uint8_t, kIndexImageBytes> work;
  std::memcpy(work.data(), image.data(), work.size());
  for (const UndeletePick& p : picks) {
    if (p.run < 0 || p.run >= static_cast<int>(runs.size())) return false;
    AddPlan plan;
    if (plan_add(work, p.name, false, &plan) != AddStatus::kOk) return false;
    const DeletedRun& r = runs[static_cast<size_t>(p.run)];
    build_file_label(LabelSlot(work, plan.slot), p.name, 0, r.first, r.last, date);
    written.push_back(plan.slot);
  }
  std::memcpy(image.data(), work.data(), work.size());
  if (slots) *slots = written;
  return true;
}

std::optional<SkName> surviving_name(ConstIndexImage image, const DeletedRun& run) {
  for (int s = 0; s < kSlotCount; ++s) {
    const LabelSlot slot = slot_of(image, s);
    // An empty extent_begin is unequal to any sector number, so a slot without one is passed over.
    if (slot.state() != SlotState::kFree || slot.extent_begin() != run.first) continue;
    const SkName name = slot.name();
    // A name of printable characters only: not a slot of random bytes.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x20 && c != 0x7F; }) &&
        name[0] != ' ')
      return name;
  }
  return std::nullopt;
}

bool may_be_reused(ConstIndexImage image, const DeletedRun& run) { return run.last >= next_free_linear(image); }

SkName proposed_undelete_name(ConstIndexImage image, const DeletedRun& run) {
  // The surviving name is given up when a file on the floppy has it. The fallback differs from run
  // to run, since no two runs share a first sector.
  if (const auto name = surviving_name(image, run); name && find_file(image, *name) < 0) return *name;
  SkName name;
  name.fill(' ');
  const auto digits = cchss_from_linear(run.first);
  const std::string text = "DEL" + std::string(digits.data(), digits.size());
  std::copy(text.begin(), text.end(), name.begin());
  return name;
}
