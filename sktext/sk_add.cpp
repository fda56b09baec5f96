#include "sktext/sk_add.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "toolkit/disk_retry.h"
#include "toolkit/line_edit.h"
#include "toolkit/strutil.h"

using namespace skfloppy;

namespace {

bool forbidden(uint8_t b) {
  return b <= 0x20 || b == 0x7F || std::strchr("\\/:*?.\"<>|", b) != nullptr;
}

// Takes up to max bytes of whole characters of part into out; false when a
// byte is not allowed in a name.
bool take_part(std::string_view part, size_t max, std::string* out, bool cut) {
  out->clear();
  for (size_t i = 0; i < part.size();) {
    const auto b = static_cast<uint8_t>(part[i]);
    const size_t n = sjis_lead(b) && i + 1 < part.size() ? 2 : 1;
    if (n == 1 && forbidden(b)) return false;
    if (n == 1 && sjis_lead(b)) return false;  // a lead byte without its trail
    if (out->size() + n > max) return cut;
    out->append(part.substr(i, n));
    i += n;
  }
  return true;
}

int name_validator(char* text) {
  str_upcase_sjis(text);
  SkName n;
  return sk_name_from_argument(text, &n) ? 1 : 0;
}

}  // namespace

bool sk_name_from_argument(std::string_view text, SkName* name) {
  std::string upper(text);
  str_upcase_sjis(upper.data());
  size_t split = std::string_view::npos;
  for (size_t i = 0; i < upper.size(); ++i) {
    const auto b = static_cast<uint8_t>(upper[i]);
    if (sjis_lead(b)) {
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

SkAddQuestions sk_add_dialogs() {
  SkAddQuestions q;
  q.overwrite = [](uint8_t unit) { return disk_message_dialog(unit, kSkSameNameMessage); };
  q.other_name = [](SkName* name) {
    std::array<char, 12> typed{};
    if (!input_box(2, 14, 11, typed, "", "登録するファイル名を入力して下さい. <ESC>中止",
                   name_validator))
      return false;
    return sk_name_from_argument(typed.data(), name);
  };
  q.retry = [](uint8_t unit, const char* message) { return disk_message_dialog(unit, message); };
  return q;
}

SkAddRefusal sk_add_refusal(const char* message) {
  if (std::strcmp(message, kSkIndexFullMessage) == 0) return SkAddRefusal::kIndexFull;
  if (std::strcmp(message, kSkDiskFullMessage) == 0) return SkAddRefusal::kDiskFull;
  return SkAddRefusal::kOther;
}

SkAddQuestions sk_noted_questions(SkAddQuestions q, std::function<void(const char*)> note) {
  const auto noted = [note](uint8_t unit, const char* message) {
    std::string m(message);
    if (const size_t star = m.find('*'); star != std::string::npos) m[star] = drive_letter_of_unit(unit);
    note(m.c_str());
  };
  q.overwrite = [noted, overwrite = q.overwrite](uint8_t unit) {
    noted(unit, kSkSameNameMessage);
    return overwrite(unit);
  };
  q.retry = [noted, retry = q.retry](uint8_t unit, const char* message) {
    noted(unit, message);
    return retry(unit, message);
  };
  return q;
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
      if (!disk_retry_dialog(unit, static_cast<uint8_t>(s))) return false;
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
  if (!batch.commit())
    return {Landing::kFailed, AddStatus::kTransferFailed, pc98::disk_status::kWriteProtected};
  return {Landing::kLanded};
}

}  // namespace

SkAddResult sk_add_file(uint8_t unit, SkName& name, std::span<const uint8_t> data,
                      const SkAddQuestions& questions) {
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
      if (questions.retry(unit, kSkIndexFullMessage)) continue;
      return SkAddResult::kGaveUp;
    }
    // Nothing is written unless the whole file fits in the data area.
    if (plan.first_linear + sectors - 1 > kDataLastLinear) {
      if (questions.retry(unit, kSkDiskFullMessage)) continue;
      return SkAddResult::kGaveUp;
    }
    const Landing l = land(unit, image, name, overwrite, data);
    if (l.outcome == Landing::kLanded) return SkAddResult::kAdded;
    if (l.outcome == Landing::kChanged) continue;
    const char* message = l.status == AddStatus::kDiskFull    ? kSkDiskFullMessage
                          : l.status == AddStatus::kIndexFull ? kSkIndexFullMessage
                                                              : disk_retry_message(l.disk_status);
    if (!questions.retry(unit, message)) return SkAddResult::kGaveUp;
  }
}
