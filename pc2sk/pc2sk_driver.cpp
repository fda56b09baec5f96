#include "pc2sk/pc2sk_driver.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "codetable/configured_table.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_file.h"
#include "pc98/text/sjis.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/message.h"

namespace {

// A floppy holds 985,088 bytes of data, two bytes a word; a text far
// beyond that cannot fit and is not read whole into memory.
constexpr size_t kTextLimit = 8u << 20;

// The character of an error as the message shows it: in brackets when it
// is a character, else its code in hexadecimal.
std::string shown_character(uint16_t code, bool is_character) {
  // As a character, 0x41 shows as 「A」, but 0x20 and the control codes show in hexadecimal, since
  // nothing would be seen between the brackets.
  char text[16];
  if (!is_character)
    std::snprintf(text, sizeof text, code > 0xFF ? " (%04Xh) " : " (%02Xh) ", code);
  else if (code > 0xFF)
    std::snprintf(text, sizeof text, "「%c%c」", static_cast<char>(code >> 8), static_cast<char>(code & 0xFF));
  else if ((code > 0x20 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF))
    std::snprintf(text, sizeof text, "「%c」", static_cast<char>(code));
  else
    std::snprintf(text, sizeof text, " (%02Xh) ", code);
  return text;
}

// The questions of an add on the screen; with note, each message also goes
// to the host side first (nobody may be watching the screen).
int accepts_sk_name(char* text) {
  pc98::sjis::upcase_ascii(std::span<char>(text, std::strlen(text)));
  skfloppy::SkName name;
  return sk_name_from_argument(text, &name) ? 1 : 0;
}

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

std::string pc2sk_error_text(const SkEncodeError& error) {
  std::string what;
  switch (error.kind) {
    case SkEncodeError::kNotShiftJis:
      what = std::string("シフトJISでないコード") + shown_character(error.code, false) + "があります";
      break;
    case SkEncodeError::kUnmapped:
      what = std::string("SKコードのない文字") + shown_character(error.code, true) + "があります";
      break;
    case SkEncodeError::kBadMark: what = "マークコードの後が正しくありません"; break;
    case SkEncodeError::kNone: break;
  }
  char text[48];
  std::snprintf(text, sizeof text, " (%d 行目) <ESC>中止", error.line);
  return what + text;
}

bool pc2sk_read_dos_file(const char* path, std::vector<uint8_t>* bytes) {
  // One byte past the limit tells a text that is too long.
  return pc98::dos_read_file(path, bytes, kTextLimit + 1) == 0;
}

bool Pc2sk::load_table() {
  const auto& field = env_record().code_table_file;
  // strnlen bounds the name by the field, so a name that fills it without a NUL is not read past
  // its end.
  return load_configured_table(table_, env_dir(), std::string_view(field.data(), strnlen(field.data(), field.size())));
}

void Pc2sk::show(const char* sjis) {
  // The note goes out first, before the dialog waits for an answer.
  if (note) note(sjis);
  msg_confirm(sjis);
}

int Pc2sk::run(int argc, const char* const* argv) {
  if (argc != 4) {
    show("使い方: TXPC2SK DOSファイル ドライブ: SKファイル名");
    return kPc2skFailed;
  }
  const char* path = argv[1];
  const char letter = skfloppy::drive_letter_argument(argv[2]);
  if (!skfloppy::IsSkCapableDrive(letter)) {
    show("SKフロッピーのドライブではありません <ESC>中止");
    return kPc2skFailed;
  }
  skfloppy::SkName name;
  if (!sk_name_from_argument(argv[3], &name)) {
    show("ファイル名が正しくありません <ESC>中止");
    return kPc2skFailed;
  }
  if (!table_.loaded()) {
    show("テーブルファイルがロードできません <ESC>中止");
    return kPc2skFailed;
  }
  std::vector<uint8_t> text;
  if (!pc2sk_read_dos_file(path, &text)) {
    show("ファイルがオープンできません <ESC>中止");
    return kPc2skFailed;
  }
  std::vector<uint16_t> words;
  SkTextEncoder encoder(table_);
  if (const SkEncodeError error = encoder.encode(text, words)) {
    show(pc2sk_error_text(error).c_str());
    return kPc2skFailed;
  }
  const std::vector<uint8_t> data = sk_word_bytes(words);
  const uint8_t unit = skfloppy::DriveUnit(letter);
  if (data.size() > static_cast<size_t>(skfloppy::kDataAreaBytes) || text.size() > kTextLimit) {
    // Beyond any floppy: the message of a full floppy, nothing is read or written.
    if (note) note(floppy_message_for(unit, FloppyMessage::kDiskFull).c_str());
    floppy_message_dialog(unit, FloppyMessage::kDiskFull);
    return kPc2skFailed;
  }
  // Unattended, every message also goes to the host side.
  const SkAddQuestions questions = questions_ ? *questions_ : screen_questions(note);
  switch (sk_add_file(unit, name, data, questions)) {
    case SkAddResult::kAdded: return kPc2skOk;
    case SkAddResult::kNotSkDisk: show("SKフロッピーではありません <ESC>中止"); return kPc2skFailed;
    case SkAddResult::kGaveUp: return kPc2skFailed;
  }
  return kPc2skFailed;
}
