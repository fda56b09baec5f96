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
    const auto w =
        static_cast<uint16_t>(sector[static_cast<size_t>(2 * i)] << 8 | sector[static_cast<size_t>(2 * i + 1)]);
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
    if (!begin || !eod || *begin < skfloppy::kDataFirstLinear || *eod <= *begin || *eod - 1 > skfloppy::kDataLastLinear)
      continue;
    out.push_back({s, *begin, *eod - 1, state != skfloppy::SlotState::kFile});
  }
  return out;
}

std::vector<CarvedText> carve_texts(const CarverRead& read, const CodeTable& table,
                                    std::span<const KnownExtent> labels) {
  // What each sector of the data area is, read once.
  enum class Kind : uint8_t { kLost, kOther, kText };
  const size_t sectors = skfloppy::kDataLastLinear + 2;
  std::vector<Kind> kind(sectors, Kind::kOther);
  std::vector<SectorVerdict> verdict(sectors);
  std::array<uint8_t, skfloppy::kMfmSectorBytes> sector;
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    const auto at = static_cast<size_t>(n);
    if (!read(n, sector)) {
      kind[at] = Kind::kLost;
      continue;
    }
    verdict[at] = judge_sector(sector, table);
    kind[at] = verdict[at].text() ? Kind::kText : Kind::kOther;
  }
  // A label fits when its sectors are text or lost, some of them text: one
  // over fill or foreign data (random bytes that happen to read as an
  // extent, a label whose sectors were formatted again) says nothing.
  const auto fits = [&](const KnownExtent& label) {
    bool text = false;
    for (int n = label.first; n <= label.last; ++n) {
      if (kind[static_cast<size_t>(n)] == Kind::kOther) return false;
      text = text || kind[static_cast<size_t>(n)] == Kind::kText;
    }
    return text;
  };
  // Where a fitting label says a text begins or ends; the first label of a
  // beginning names the text.
  std::vector<int> begins_at(sectors, -1);
  std::vector<bool> ends_at(sectors, false);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!fits(labels[i])) continue;
    if (begins_at[static_cast<size_t>(labels[i].first)] < 0)
      begins_at[static_cast<size_t>(labels[i].first)] = static_cast<int>(i);
    ends_at[static_cast<size_t>(labels[i].last)] = true;
  }
  std::vector<CarvedText> texts;
  CarvedText current;
  bool open = false;
  int known = 0, words = 0;
  std::vector<int> pending_lost;  // lost sectors after the text, not yet known to be inside it
  const auto close = [&] {
    if (!open) return;
    const int all = current.last - current.first + 1;
    const int readable = all - static_cast<int>(current.unreadable.size());
    const double share = words == 0 ? 0.0 : static_cast<double>(known) / words;
    current.confidence = share * readable / all;
    texts.push_back(current);
    current = CarvedText{};
    open = false;
    known = words = 0;
  };
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    const auto at = static_cast<size_t>(n);
    const int label = begins_at[at];
    if (label >= 0) {
      close();
      pending_lost.clear();
    }
    if (kind[at] == Kind::kLost) {
      if (label >= 0) {
        // A label's text that begins with a lost sector.
        current.first = current.last = n;
        current.label = labels[static_cast<size_t>(label)];
        current.unreadable.push_back(n);
        open = true;
      } else if (open) {
        pending_lost.push_back(n);
      }
      if (ends_at[at] && open) {
        current.unreadable.insert(current.unreadable.end(), pending_lost.begin(), pending_lost.end());
        current.last = n;
        pending_lost.clear();
        close();
      }
      continue;
    }
    if (kind[at] == Kind::kOther) {
      // Fill or foreign data ends a text; lost sectors just before it were
      // not the text's.
      close();
      pending_lost.clear();
      continue;
    }
    if (!open) {
      current.first = n;
      if (label >= 0) current.label = labels[static_cast<size_t>(label)];
      open = true;
    }
    current.unreadable.insert(current.unreadable.end(), pending_lost.begin(), pending_lost.end());
    pending_lost.clear();
    current.last = n;
    known += verdict[at].known;
    words += verdict[at].words;
    if (verdict[at].ends || ends_at[at]) close();
  }
  close();
  return texts;
}

}  // namespace sktext
