/*
 * Copies one file between SK floppies in a fixed sequence: arguments checked, source index read,
 * label found, its extent checked, the sectors read into memory, and only then sk_add_file called
 * on the target. A refusal at one step ends the run with kSk2skFailed, so the add starts only from
 * a successful read. What the add has to ask goes through SkAddQuestions, answered by dialogs or
 * by the questions set beforehand.
 */
#include "sk2sk/sk2sk_driver.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/text/sjis.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/message.h"

using namespace skfloppy;

namespace {

// The questions of an add on the screen; with note, each message also goes
// to the host side first (nobody may be watching the screen).
int accepts_sk_name(char* text) {
  // Changes the caller's buffer in place; it stays upcased even when the name is then refused.
  pc98::sjis::upcase_ascii(std::span<char>(text, std::strlen(text)));
  skfloppy::SkName name;
  return sk_name_from_argument(text, &name) ? 1 : 0;
}

// ask holds its own copy of note, and the lambdas hold copies of ask, so the questions stay usable
// after this function returns.
SkAddQuestions screen_questions(const std::function<void(const char*)>& note) {
  const auto ask = [note](uint8_t unit, FloppyMessage message) {
    if (note) note(floppy_message_for(unit, message).c_str());
    return floppy_message_dialog(unit, message);
  };
  SkAddQuestions q;
  q.overwrite = [ask](uint8_t unit) { return ask(unit, FloppyMessage::kSameName); };
  q.other_name = [](skfloppy::SkName* name) {
    std::array<char, 12> typed{};
    return other_name_prompt(typed, accepts_sk_name) && sk_name_from_argument(typed.data(), name);
  };
  q.retry = [ask](uint8_t unit, SkAddRefusal refusal, uint8_t status) {
    switch (refusal) {
      case SkAddRefusal::kIndexFull: return ask(unit, FloppyMessage::kIndexFull);
      case SkAddRefusal::kDiskFull: return ask(unit, FloppyMessage::kDiskFull);
      case SkAddRefusal::kDiskError: break;
    }
    return ask(unit, floppy_message_of_status(status));
  };
  return q;
}

}  // namespace

void Sk2sk::show(const char* sjis) {
  if (note) note(sjis);
  msg_confirm(sjis);
}

int Sk2sk::run(int argc, const char* const* argv) {
  if (argc != 4) {
    show("使い方: TXSK2SK ドライブ: SKファイル名 ドライブ:");
    return kSk2skFailed;
  }
  const char source = drive_letter_argument(argv[1]), target = drive_letter_argument(argv[3]);
  if (!IsSkCapableDrive(source) || !IsSkCapableDrive(target)) {
    show("SKフロッピーのドライブではありません <ESC>中止");
    return kSk2skFailed;
  }
  const auto wanted = sk_name_from_display(argv[2]);
  if (!wanted) {
    show("ファイル名が正しくありません <ESC>中止");
    return kSk2skFailed;
  }
  const uint8_t from = DriveUnit(source), to = DriveUnit(target);
  std::array<uint8_t, kIndexImageBytes> image;
  const int r = ReadIndexCylinder(from, image);
  // A disk that is not SK gets its message here; other read failures end the run with no message
  // from this function.
  if (r == kReadNotSk) show("SKフロッピーではありません <ESC>中止");
  if (r != kReadOk) return kSk2skFailed;
  const int slot = find_file(image, *wanted);
  if (slot < 0) {
    show("ファイルが見つかりません <ESC>中止");
    return kSk2skFailed;
  }
  const LabelSlot label(image, slot);
  const auto begin = label.extent_begin();
  const auto end = label.end_of_data();
  // end is one past the last data sector: begin 100 and end 103 mean sectors 100 to 102, three to
  // read. An empty file, with end equal to begin, is refused too, so the count passed below is
  // above zero.
  if (!begin || !end || *end <= *begin || *begin < kDataFirstLinear || *end - 1 > kDataLastLinear) {
    show("レーベルの内容が正しくありません <ESC>中止");
    return kSk2skFailed;
  }
  std::vector<uint8_t> data;
  if (!sk_read_sectors(from, *begin, *end - *begin, &data)) {
    // The retry dialog was on the screen only.
    if (note) note("SKファイルのセクタが読めません <ESC>中止");
    return kSk2skFailed;
  }
  SkName name = label.name();
  // Unattended, every message also goes to the host side.
  const SkAddQuestions questions = questions_ ? *questions_ : screen_questions(note);
  switch (sk_add_file(to, name, data, questions)) {
    case SkAddResult::kAdded: return kSk2skOk;
    case SkAddResult::kNotSkDisk: show("SKフロッピーではありません <ESC>中止"); return kSk2skFailed;
    case SkAddResult::kGaveUp: return kSk2skFailed;
  }
  return kSk2skFailed;
}
