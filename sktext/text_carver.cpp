#include "sktext/text_carver.h"

#include <algorithm>
#include <array>

namespace sktext {

namespace {

constexpr int kWordsPerSector = skfloppy::kMfmSectorBytes / 2;

// Codes the decoder takes without a character of the table: the line end
// and the codes it skips.
bool known_control(uint16_t w) { return w == 0x1000 || w == 0x2000 || w == 0x302E; }

}  // namespace

SectorVerdict judge_sector(std::span<const uint8_t, skfloppy::kMfmSectorBytes> sector, const CodeTable& table) {
  SectorVerdict v;
  int i = 0;
  for (; i < kWordsPerSector; ++i) {
    const auto w = static_cast<uint16_t>(sector[static_cast<size_t>(2 * i)] << 8 | sector[static_cast<size_t>(2 * i + 1)]);
    if (w == 0x0000 || w == 0xFFFF) break;
    ++v.words;
    if (known_control(w) || table.character(w).kind != SkCharacter::kNone) ++v.known;
  }
  if (i < kWordsPerSector)
    v.ends = std::all_of(sector.begin() + 2 * i + 2, sector.end(), [](uint8_t b) { return b == 0; }) ||
             (sector[static_cast<size_t>(2 * i)] == 0xFF && i == kWordsPerSector - 1);
  return v;
}

std::vector<KnownExtent> known_extents(skfloppy::ConstIndexImage image) {
  std::vector<KnownExtent> out;
  std::array<uint8_t, skfloppy::kIndexImageBytes> copy;
  std::copy(image.begin(), image.end(), copy.begin());
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    const skfloppy::LabelSlot slot(copy, s);
    const auto state = slot.state();
    if (state == skfloppy::SlotState::kWholeDisk || state == skfloppy::SlotState::kPlaceholder) continue;
    const auto begin = slot.extent_begin(), eod = slot.end_of_data();
    if (!begin || !eod || *begin < skfloppy::kDataFirstLinear || *eod <= *begin ||
        *eod - 1 > skfloppy::kDataLastLinear)
      continue;
    out.push_back({s, *begin, *eod - 1, state != skfloppy::SlotState::kFile});
  }
  return out;
}

std::vector<CarvedText> carve_texts(const CarverRead& read, const CodeTable& table,
                                    std::span<const KnownExtent> labels) {
  // Where a label says a text begins or ends; the first label of a
  // beginning names the text.
  std::vector<int> begins_at(skfloppy::kDataLastLinear + 2, -1);
  std::vector<bool> ends_at(skfloppy::kDataLastLinear + 2, false);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (begins_at[static_cast<size_t>(labels[i].first)] < 0) begins_at[static_cast<size_t>(labels[i].first)] = static_cast<int>(i);
    ends_at[static_cast<size_t>(labels[i].last)] = true;
  }
  std::vector<CarvedText> texts;
  CarvedText current;
  bool open = false;
  int known = 0, words = 0;
  std::vector<int> pending_bad;  // unreadable sectors after the text, not yet known to be inside it
  const auto close = [&] {
    if (!open) return;
    const int readable = current.last - current.first + 1 - static_cast<int>(current.unreadable.size());
    const double share = words == 0 ? 0.0 : static_cast<double>(known) / words;
    current.confidence = share * readable / (current.last - current.first + 1);
    texts.push_back(current);
    current = CarvedText{};
    open = false;
    known = words = 0;
  };
  std::array<uint8_t, skfloppy::kMfmSectorBytes> sector;
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    const int label = begins_at[static_cast<size_t>(n)];
    if (label >= 0) {
      close();
      pending_bad.clear();
    }
    if (!read(n, sector)) {
      if (open) pending_bad.push_back(n);
      if (label >= 0 && !open) {
        // A label's text that begins with a lost sector.
        current.first = current.last = n;
        current.label = labels[static_cast<size_t>(label)];
        current.unreadable.push_back(n);
        open = true;
      }
      if (ends_at[static_cast<size_t>(n)] && open) {
        current.unreadable.insert(current.unreadable.end(), pending_bad.begin(), pending_bad.end());
        if (!pending_bad.empty()) current.last = pending_bad.back();
        pending_bad.clear();
        close();
      }
      continue;
    }
    const SectorVerdict v = judge_sector(sector, table);
    if (!v.text()) {
      // Fill or foreign data ends a text; lost sectors just before it were
      // not the text's.
      close();
      pending_bad.clear();
      continue;
    }
    if (!open) {
      current.first = n;
      if (label >= 0) current.label = labels[static_cast<size_t>(label)];
      open = true;
    }
    current.unreadable.insert(current.unreadable.end(), pending_bad.begin(), pending_bad.end());
    pending_bad.clear();
    current.last = n;
    known += v.known;
    words += v.words;
    if (v.ends || ends_at[static_cast<size_t>(n)]) close();
  }
  close();
  return texts;
}

}  // namespace sktext
