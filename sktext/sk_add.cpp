#include "sktext/sk_add.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "pc98/disk/disk_bios.h"
#include "pc98/text/sjis.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"

using namespace skfloppy;

namespace {

bool forbidden(uint8_t b) { return b <= 0x20 || b == 0x7F || std::strchr("\\/:*?.\"<>|", b) != nullptr; }

// Takes up to max bytes of whole characters of part into out; false when a
// byte is not allowed in a name.
bool take_part(std::string_view part, size_t max, std::string* out, bool cut) {
  out->clear();
  for (size_t i = 0; i < part.size();) {
    const auto b = static_cast<uint8_t>(part[i]);
    const size_t n = pc98::sjis::is_lead(b) && i + 1 < part.size() ? 2 : 1;
    if (n == 1 && forbidden(b)) return false;
    if (n == 1 && pc98::sjis::is_lead(b)) return false;  // a lead byte without its trail
    if (out->size() + n > max) return cut;
    out->append(part.substr(i, n));
    i += n;
  }
  return true;
}

}  // namespace

bool sk_name_from_argument(std::string_view text, SkName* name) {
  std::string upper(text);
  pc98::sjis::upcase_ascii(std::span<char>(upper));
  size_t split = std::string_view::npos;
  for (size_t i = 0; i < upper.size(); ++i) {
    const auto b = static_cast<uint8_t>(upper[i]);
    if (pc98::sjis::is_lead(b)) {
      ++i;
      continue;
    }
    if (b == '-' || b == '.') {
      split = i;
      break;
    }
  }
  std::string base, ext;
  const std::string_view all(upper);
  if (!take_part(all.substr(0, split), 8, &base, false) || base.empty()) return false;
  if (split != std::string_view::npos && !take_part(all.substr(split + 1), 2, &ext, true)) return false;
  SkName n;
  n.fill(' ');
  std::memcpy(n.data(), base.data(), base.size());
  // A one-character extension is stored in the second byte.
  std::memcpy(n.data() + 10 - ext.size(), ext.data(), ext.size());
  *name = n;
  return true;
}

bool sk_read_sectors(uint8_t unit, int first, int count, std::vector<uint8_t>* data) {
  data->clear();
  data->reserve(static_cast<size_t>(count) * kMfmSectorBytes);
  std::array<uint8_t, kMfmSectorBytes> sector;
  for (int linear = first; linear < first + count; ++linear) {
    int tries = 64;  // a read answering 10h-1Fh settles within a few
    for (;;) {
      const int s = read_data_sector(unit, linear, sector);
      if (s == 0) break;
      if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
      if (!ask_disk_retry(unit, static_cast<uint8_t>(s))) return false;
    }
    data->insert(data->end(), sector.begin(), sector.end());
  }
  return true;
}

namespace {

struct Landing {
  enum Outcome { kLanded, kChanged, kFailed };
  Outcome outcome;
  AddStatus status = AddStatus::kOk;  // of the writer, when it failed
  uint8_t disk_status = 0;
};

// The add as planned from image: the image is held from a last look at
// cylinder 0 to the end, so that two programs adding at once never take the
// same sectors or slot (a floppy that changed since the plan is to be
// planned again).  The data and the label land as one.  No question is
// asked in here.
Landing land(uint8_t unit, IndexImage image, const SkName& name, bool overwrite, std::span<const uint8_t> data) {
  pc98::DiskBatch batch(unit);
  // Read without the retry dialog: a failed read counts as a change, and the
  // caller's read of the next round (outside the hold) asks.
  std::array<uint8_t, kIndexImageBytes> now;
  if (ReadIndexRaw(unit, now) != 0) return {Landing::kChanged};
  to_ascii(now);
  if (!std::equal(now.begin(), now.end(), image.begin())) return {Landing::kChanged};
  SkFileWriter writer(unit, image);
  AddStatus s = writer.open(name, overwrite);
  if (s == AddStatus::kOk) s = writer.write(data);
  if (s == AddStatus::kOk) s = writer.close();
  if (s != AddStatus::kOk) return {Landing::kFailed, s, writer.status()};
  if (!batch.commit()) return {Landing::kFailed, AddStatus::kTransferFailed, pc98::disk_status::kWriteProtected};
  return {Landing::kLanded};
}

}  // namespace

SkAddResult sk_add_file(uint8_t unit, SkName& name, std::span<const uint8_t> data, const SkAddQuestions& questions) {
  std::array<uint8_t, kIndexImageBytes> image;
  const int sectors = data.empty() ? 1 : static_cast<int>((data.size() + 255) / 256);
  for (;;) {
    const int r = ReadIndexCylinder(unit, image);
    if (r == kReadNotSk) return SkAddResult::kNotSkDisk;
    if (r != kReadOk) return SkAddResult::kGaveUp;
    bool overwrite = false;
    AddPlan plan;
    AddStatus s = plan_add(image, name, false, &plan);
    while (s == AddStatus::kNameExists) {
      if (questions.overwrite(unit)) {
        overwrite = true;
        s = AddStatus::kOk;
        break;
      }
      if (!questions.other_name(&name)) return SkAddResult::kGaveUp;
      s = plan_add(image, name, false, &plan);
    }
    if (s == AddStatus::kIndexFull) {
      if (questions.retry(unit, SkAddRefusal::kIndexFull, 0)) continue;
      return SkAddResult::kGaveUp;
    }
    // Nothing is written unless the whole file fits in the data area.
    if (plan.first_linear + sectors - 1 > kDataLastLinear) {
      if (questions.retry(unit, SkAddRefusal::kDiskFull, 0)) continue;
      return SkAddResult::kGaveUp;
    }
    const Landing l = land(unit, image, name, overwrite, data);
    if (l.outcome == Landing::kLanded) return SkAddResult::kAdded;
    if (l.outcome == Landing::kChanged) continue;
    const SkAddRefusal refusal = l.status == AddStatus::kDiskFull    ? SkAddRefusal::kDiskFull
                                 : l.status == AddStatus::kIndexFull ? SkAddRefusal::kIndexFull
                                                                     : SkAddRefusal::kDiskError;
    if (!questions.retry(unit, refusal, refusal == SkAddRefusal::kDiskError ? l.disk_status : 0))
      return SkAddResult::kGaveUp;
  }
}
