#include "sktext/text_carver.h"

#include <algorithm>
#include <array>
#include <map>

#include "sktext/sk_text_encoder.h"

namespace sktext {

namespace {

constexpr int kWordsPerSector = skfloppy::kMfmSectorBytes / 2;

// Codes the decoder takes without a character of the table: the line end
// and the codes it skips.
bool known_control(uint16_t w) { return w == kSkLineEnd || w == 0x2000 || w == 0x302E; }

// How many sectors on each side of a lost run continues_across is shown.
constexpr int kSideSectors = 16;

// A sector begins inside a line when its first word begins none of the
// lines seen around it but is common inside them, by this factor more
// likely there than any line start not seen yet could be.
constexpr double kInsideLineEvidence = 2.0;

// Lines begin alike when at least this many on each side were seen and
// this share of their first three words agree.
constexpr int kLineStartsNeeded = 3;
constexpr double kLineStartsAgree = 0.8;

bool begins_inside_a_line(std::span<const std::vector<uint16_t>> before, std::span<const std::vector<uint16_t>> after) {
  if (after.empty() || after.front().empty()) return false;
  const uint16_t first = after.front().front();
  if (first == kSkLineEnd) return false;  // a text may begin with an empty line
  // Words by where they stand: first in a line, or inside one (the first
  // word of each readable run is neither: what came before it is lost).
  std::map<uint16_t, int> starts, inside;
  int start_count = 0, inside_count = 0;
  const auto count = [&](std::span<const std::vector<uint16_t>> side) {
    for (const auto& run : side)
      for (size_t i = 1; i < run.size(); ++i) {
        if (run[i - 1] == kSkLineEnd) {
          ++starts[run[i]];
          ++start_count;
        } else {
          ++inside[run[i]];
          ++inside_count;
        }
      }
  };
  count(before);
  count(after);
  if (starts.count(first) || inside[first] < 2) return false;
  // The chance that a line begins with a word not seen at a line start
  // yet (Good-Turing: the share of line starts seen once).
  const auto once = std::count_if(starts.begin(), starts.end(), [](const auto& s) { return s.second == 1; });
  const double unseen_start = (static_cast<double>(once) + 0.5) / (start_count + 0.5);
  return static_cast<double>(inside[first]) / inside_count >= kInsideLineEvidence * unseen_start;
}

// The first three words of each line whose start was read (three of one
// word say nothing of a text: blanks, rules).
std::map<std::array<uint16_t, 3>, int> line_starts(std::span<const std::vector<uint16_t>> side, int* lines) {
  std::map<std::array<uint16_t, 3>, int> out;
  *lines = 0;
  for (const auto& run : side)
    for (size_t i = 1; i + 3 <= run.size(); ++i) {
      if (run[i - 1] != kSkLineEnd) continue;
      const std::array<uint16_t, 3> start = {run[i], run[i + 1], run[i + 2]};
      if (start[0] == start[1] && start[1] == start[2]) continue;
      ++out[start];
      ++*lines;
    }
  return out;
}

bool lines_begin_alike(std::span<const std::vector<uint16_t>> before, std::span<const std::vector<uint16_t>> after) {
  int lines_before = 0, lines_after = 0;
  const auto a = line_starts(before, &lines_before), b = line_starts(after, &lines_after);
  if (lines_before < kLineStartsNeeded || lines_after < kLineStartsNeeded) return false;
  double shared = 0;
  for (const auto& [start, n] : a)
    if (const auto hit = b.find(start); hit != b.end())
      shared += std::min(static_cast<double>(n) / lines_before, static_cast<double>(hit->second) / lines_after);
  return shared >= kLineStartsAgree;
}

}  // namespace

bool continues_across(std::span<const std::vector<uint16_t>> before, std::span<const std::vector<uint16_t>> after,
                      int lost) {
  // Within one lost sector, a text's end word and the next text's first
  // line: only a sector that begins a line can follow.  Over more, a text
  // may end and another begin unseen, so only their lines tell.
  return (lost == 1 && begins_inside_a_line(before, after)) || lines_begin_alike(before, after);
}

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
  // What each sector of the data area is, read once; the bytes are kept
  // for the judgement at lost runs.
  enum class Kind : uint8_t { kLost, kOther, kText };
  const size_t sectors = skfloppy::kDataLastLinear + 2;
  constexpr size_t kBytes = skfloppy::kMfmSectorBytes;
  std::vector<Kind> kind(sectors, Kind::kOther);
  std::vector<SectorVerdict> verdict(sectors);
  std::vector<uint8_t> data(sectors * kBytes);
  const auto bytes_of = [&](size_t at) { return std::span<uint8_t, kBytes>(data.data() + at * kBytes, kBytes); };
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    const auto at = static_cast<size_t>(n);
    if (!read(n, bytes_of(at))) {
      kind[at] = Kind::kLost;
      continue;
    }
    verdict[at] = judge_sector(bytes_of(at), table);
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
  // Where a fitting label says a text begins or ends, and the sectors a
  // fitting label covers past its first; the first label of a beginning
  // names the text.
  std::vector<int> begins_at(sectors, -1);
  std::vector<bool> ends_at(sectors, false), covered(sectors, false);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!fits(labels[i])) continue;
    if (begins_at[static_cast<size_t>(labels[i].first)] < 0)
      begins_at[static_cast<size_t>(labels[i].first)] = static_cast<int>(i);
    ends_at[static_cast<size_t>(labels[i].last)] = true;
    for (int n = labels[i].first + 1; n <= labels[i].last; ++n) covered[static_cast<size_t>(n)] = true;
  }
  // The words of sectors from..to (at most kSideSectors of them), one list
  // per readable run; after: from the front, up to the text's end.
  const auto side = [&](int from, int to, bool after) {
    std::vector<std::vector<uint16_t>> runs;
    bool in_run = false;
    int taken = 0;
    for (int k = 0; k <= to - from && taken < kSideSectors; ++k) {
      const int n = after ? from + k : to - k;
      const auto at = static_cast<size_t>(n);
      if (kind[at] != Kind::kText) {
        if (!after) {
          in_run = false;
          continue;
        }
        break;
      }
      if (!in_run) runs.emplace_back();
      in_run = true;
      ++taken;
      std::vector<uint16_t> words(static_cast<size_t>(verdict[at].words));
      const auto bytes = bytes_of(at);
      for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
      auto& run = runs.back();
      run.insert(after ? run.end() : run.begin(), words.begin(), words.end());
      if (after && (verdict[at].ends || ends_at[at] || (k > 0 && begins_at[at] >= 0))) break;
    }
    if (!after) std::reverse(runs.begin(), runs.end());
    return runs;
  };
  std::vector<CarvedText> texts;
  CarvedText current;
  bool open = false;
  int known = 0, all_words = 0;
  std::vector<int> pending_lost;  // lost sectors after the text, not yet known to be inside it
  const auto close = [&](TextEnd end) {
    if (!open) return;
    const int all = current.last - current.first + 1;
    const int readable = all - static_cast<int>(current.unreadable.size());
    const double share = all_words == 0 ? 0.0 : static_cast<double>(known) / all_words;
    current.end = end;
    // A text cut at lost sectors or found after them may be part of one.
    const double cut = (end == TextEnd::kLostSectors ? 0.5 : 1.0) * (current.after_lost ? 0.5 : 1.0);
    current.confidence = share * readable / all * cut;
    texts.push_back(current);
    current = CarvedText{};
    open = false;
    known = all_words = 0;
  };
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    const auto at = static_cast<size_t>(n);
    const int label = begins_at[at];
    if (label >= 0) {
      close(TextEnd::kLabel);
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
        close(TextEnd::kLabel);
      }
      continue;
    }
    if (kind[at] == Kind::kOther) {
      // Fill or foreign data ends a text; lost sectors just before it were
      // not the text's.
      close(pending_lost.empty() ? TextEnd::kNoText : TextEnd::kLostSectors);
      pending_lost.clear();
      continue;
    }
    // Text after lost sectors: the same text where a label covers them or
    // the words on both sides say so, else another one.
    if (open && !pending_lost.empty() && !covered[at] &&
        !continues_across(side(current.first, current.last, false), side(n, skfloppy::kDataLastLinear, true),
                          static_cast<int>(pending_lost.size()))) {
      // The lost sectors are left to neither.
      close(TextEnd::kLostSectors);
      pending_lost.clear();
    }
    if (!open) {
      current.first = n;
      current.after_lost = label < 0 && kind[at - 1] == Kind::kLost;
      if (label >= 0) current.label = labels[static_cast<size_t>(label)];
      open = true;
    }
    current.unreadable.insert(current.unreadable.end(), pending_lost.begin(), pending_lost.end());
    pending_lost.clear();
    current.last = n;
    known += verdict[at].known;
    all_words += verdict[at].words;
    if (verdict[at].ends)
      close(TextEnd::kEndCode);
    else if (ends_at[at])
      close(TextEnd::kLabel);
  }
  close(pending_lost.empty() ? TextEnd::kNoText : TextEnd::kLostSectors);
  return texts;
}

}  // namespace sktext
