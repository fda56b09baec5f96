// The settings form: four text items and six choices.  The five colour
// fields of the record are not offered and pass through unchanged, as do
// the fields the formatter and the copier keep.
#include "envset/env_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pc98/core/bios.h"
#include "toolkit/env.h"
#include "toolkit/forms.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr size_t kFieldBytes = 49;  // a string field of the record

int upcase_validator(char* text) {
  str_upcase_sjis(text);
  return 1;
}

// The editor is a host program: its path and options keep their case.
int as_typed_validator(char*) { return 1; }

struct TextSetting {
  const char* label;
  int width;
  std::array<char, kFieldBytes> EnvRecord::*field;
  LineValidator validator;
};

struct ChoiceSetting {
  const char* label;
  std::span<const char* const> options;
  size_t offset;  // of the 16-bit field; the record is packed, some lie at odd offsets
};

uint16_t get_field(const EnvRecord& r, size_t offset) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, sizeof v);
  return v;
}
void set_field(EnvRecord& r, size_t offset, uint16_t v) {
  std::memcpy(reinterpret_cast<char*>(&r) + offset, &v, sizeof v);
}

constexpr std::array<const char*, 3> kListFormats{"詳細＋見出し", "詳細表示", "ファイル名のみ"};
constexpr std::array<const char*, 5> kSortKeys{"なし", "日付順", "ファイル名順", "サイズ順", "拡張子順"};
constexpr std::array<const char*, 2> kSortDirections{"正順", "逆順"};
constexpr std::array<const char*, 2> kHeaderChoices{"表示する", "省略する"};
constexpr std::array<const char*, 2> kTashonimuChoices{"有効", "無効"};
constexpr std::array<const char*, 3> kStartScreens{"ｵｰﾌﾟﾆﾝｸﾞﾀｲﾄﾙ", "ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘの一覧", "ドライブ選択"};

const std::array<TextSetting, 4> kTexts{{
    {"    文字対応表ファイル名", 12, &EnvRecord::code_table_file, upcase_validator},
    {"  　　　　作業ドライブ名", 2, &EnvRecord::work_drive, upcase_validator},
    {"  ファイル編集プログラム", 48, &EnvRecord::editor_program, as_typed_validator},
    {"  　文字数計算ファイル名", 48, &EnvRecord::count_list_file, upcase_validator},
}};

const std::array<ChoiceSetting, 6> kChoices{{
    {"　      ファイル一覧形式", kListFormats, offsetof(EnvRecord, list_format)},
    {"　　　　　　    整列順　", kSortKeys, offsetof(EnvRecord, sort_key)},
    {"　　　　　　    整列方向", kSortDirections, offsetof(EnvRecord, sort_descending)},
    {"SK一覧表示時の先頭データ", kHeaderChoices, offsetof(EnvRecord, sk_list_header)},
    {"タショニムファンクション", kTashonimuChoices, offsetof(EnvRecord, tashonimu_function)},
    {"　　　　　  起動時の画面", kStartScreens, offsetof(EnvRecord, start_screen)},
}};

// A record index is taken only when it names an option.
int index_in_range(uint16_t value, size_t count) { return value < count ? value : 0; }

struct EnvSettings {
  // The text buffers hold a whole record field, so an initial value longer
  // than the item's width (the work drive "A:\") fits.
  std::array<std::array<char, kFieldBytes>, 4> texts{};
  std::array<int, 6> chosen{};
  std::array<FormItem, 10> items{};
  std::array<FormItem*, 10> item_list{};
};

}  // namespace

int txenv_run() {
  scr_set_attr(attr::kCyan);
  pc98::port_out(0xA6, 0);
  ui_title_product();
  const char* const blank_labels[10] = {"       ", "       ", "       ", "       ", "       ",
                                        "       ", "       ", "       ", "       ", "       "};
  ui_fkey_line(blank_labels);

  EnvRecord& record = env_record();
  std::memset(&record, 0, sizeof record);
  env_load();
  std::string file = std::string(env_dir()) + "TX.ENV";
  ui_title_bar("環境設定", file.c_str());

  EnvSettings s;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    s.texts[i] = record.*kTexts[i].field;
    s.items[i] = FormItem::make_text(kTexts[i].label, s.texts[i], (record.*kTexts[i].field).data(), kTexts[i].width,
                                     kTexts[i].validator);
  }
  for (size_t i = 0; i < kChoices.size(); ++i) {
    int initial = index_in_range(get_field(record, kChoices[i].offset), kChoices[i].options.size());
    s.chosen[i] = initial;
    s.items[kTexts.size() + i] = FormItem::make_choice(kChoices[i].label, kChoices[i].options, initial, &s.chosen[i]);
  }
  for (size_t i = 0; i < s.items.size(); ++i) s.item_list[i] = &s.items[i];

  Form form{.column = 2, .row = 6, .width = 78, .items = s.item_list};
  if (form_run(form) == 1) {
    for (size_t i = 0; i < kTexts.size(); ++i) record.*kTexts[i].field = s.texts[i];
    for (size_t i = 0; i < kChoices.size(); ++i)
      set_field(record, kChoices[i].offset, static_cast<uint16_t>(s.chosen[i]));
    env_save();
  }
  return 0;
}
