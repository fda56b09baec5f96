// The verbs that change files and labels: put, rm, ren, attrib and label.
// Each change goes through the disk BIOS and lands whole or not at all.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc98/disk/disk_bios.h"
#include "pc98/text/charset.h"
#include "skdisk/text_input.h"
#include "skdisk/verbs/verbs.h"
#include "skfloppy/commands.h"
#include "skfloppy/label_edit.h"
#include "skfloppy/volume.h"
#include "sktext/sk_add.h"
#include "sktext/sk_text_encoder.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

// A change to an image reads the whole file, parses it into sectors and
// writes it out anew for the comparison: megabytes freed and asked for
// again.  Kept in the heap instead of going back to the system, they are
// not faulted in again (a sixth of a small put's time).
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

bool digits(const std::string& s, size_t n) {
  // The length must be exactly n. The characters are compared with 0 and 9 directly, so the locale
  // plays no part and a byte above 7Fh is refused whether char is signed or not.
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The reason an add gave up, in skdisk's words.
std::string refusal_text(SkAddRefusal refusal, uint8_t disk_status) {
  switch (refusal) {
    case SkAddRefusal::kDiskFull: return "the floppy is full (no room after the highest end of data)";
    case SkAddRefusal::kIndexFull: return "cylinder 0 has no free label slot";
    case SkAddRefusal::kDiskError: break;
  }
  if (disk_status >= 0x60 && disk_status <= 0x6F) return "the image cannot be read";
  if (disk_status >= 0x70 && disk_status <= 0x7F) return "the image is write-protected";
  return "not an SK floppy";
}

}  // namespace

namespace {

// A text ready to be added: its SK name and its SK words.
struct PreparedFile {
  std::string path;  // as given, for messages
  skfloppy::SkName name{};
  std::vector<uint8_t> data;
};

// The SK name of put: name_text as given (its extension at most two
// characters, as a name is refused when longer), else made from the host
// file's name by the adding rules (ch1.txt becomes CH1-TX).
bool put_name(Cli& cli, const std::string& path, const std::optional<std::string>& name_text, skfloppy::SkName* name) {
  const std::string text = name_text ? *name_text : fs::path(path).filename().string();
  std::string error;
  const auto sjis = pc98::utf8_to_sjis_lossless(text, &error);
  const bool fits = sjis && (!name_text || skfloppy::sk_name_from_display(*sjis));
  if (fits && sk_name_from_argument(*sjis, name)) return true;
  cli.fail("\"" + text + "\" is no SK file name (NAME-EX: up to 8 and 2 characters)" +
           (name_text ? "" : "; name the file: put IMAGE FILE NAME"));
  return false;
}

// Reads, converts and encodes one text, before anything is written: a
// text of a whole floppy is 1 MB.  False after the message.
bool prepare(Cli& cli, const std::string& path, const std::optional<std::string>& name_text,
             const std::optional<pc98::Utf8Style>& utf8, PreparedFile* file) {
  const Options& o = cli.o();
  file->path = path;
  std::string text;
  if (path == "-") {
    if (!cli.read_standard_input(&text)) return false;
  } else {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream whole;
    if (in) whole << in.rdbuf();
    if (!in || in.bad()) {
      cli.fail(path + ": cannot read the file");
      return false;
    }
    text = std::move(whole).str();
  }
  // A DOS text ends at its first 1Ah; text after it is dropped with a
  // warning, or kept with --keep-after-eof (the encoder passes over 1Ah).
  if (const auto mark = find_end_mark(text); mark && !o.keep_after_eof) {
    if (mark->text_after > 0)
      cli.warn(path + ": " + std::to_string(mark->text_after) + " bytes after the end mark 1Ah at byte " +
               std::to_string(mark->offset) + " are not added (--keep-after-eof adds them)");
    text.resize(mark->offset);
  }
  std::string utf8_text;
  Utf8Input input;
  if (utf8) {
    utf8_text = std::move(text);
    std::string why;
    auto sjis = sjis_of_utf8_input(utf8_text, &input, &why);
    if (!sjis) {
      cli.fail(path + ": " + why);
      return false;
    }
    text = std::move(*sjis);
  }
  if (!put_name(cli, path, name_text, &file->name)) return false;
  if (!cli.load_table()) return false;
  std::vector<uint16_t> words;
  SkTextEncoder encoder(cli.table());
  encoder.pass_end_marks(o.keep_after_eof);
  const SkEncodeError e = encoder.encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words);
  if (e) {
    // UTF-8 read as Shift-JIS fails on its first kana or kanji: say what
    // the file is.
    const bool utf8_file = !utf8 && is_utf8(text) && std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<uint8_t>(c) >= 0x80;
    });
    cli.fail(path + ": " + (utf8_file ? "the text is UTF-8, not Shift-JIS (--utf8 reads UTF-8): " : "") +
             encode_failure(e, text, utf8 ? &input : nullptr));
    return false;
  }
  file->data = sk_word_bytes(words);
  return true;
}

// Adds one prepared text to the image in the drive (path, for messages)
// by the rules for adding files; the exit code.
int add_prepared(Cli& cli, const std::string& path, PreparedFile& file) {
  const Options& o = cli.o();
  bool exists = false;
  std::optional<std::pair<SkAddRefusal, uint8_t>> refusal;
  SkAddQuestions questions;
  questions.overwrite = [&](uint8_t) {
    exists = true;
    return o.force;
  };
  questions.other_name = [](skfloppy::SkName*) { return false; };
  questions.retry = [&](uint8_t, SkAddRefusal why, uint8_t disk_status) {
    refusal = {why, disk_status};
    return false;
  };
  switch (sk_add_file(kUnit, file.name, file.data, questions)) {
    case SkAddResult::kAdded: return kExitOk;
    case SkAddResult::kNotSkDisk: return cli.fail(path + ": " + "not an SK floppy");
    case SkAddResult::kGaveUp: break;
  }
  if (exists && !o.force)
    return cli.fail(path + ": " + host(skfloppy::display_name(file.name)) + " is on the floppy (--force replaces it)");
  if (!refusal) return cli.fail(path + ": " + "the image cannot be read");
  if (std::string host = cli.host_failure(); !host.empty()) return cli.fail(path + ": " + host);
  return cli.fail(path + ": " + refusal_text(refusal->first, refusal->second) +
                  (pc98::disk_last_error().empty() ? "" : " (" + pc98::disk_last_error() + ")"));
}

}  // namespace

// put IMAGE FILE [NAME], put IMAGE FILE FILE...: as mcopy takes several
// files, an argument that names a host file is a file, never the SK name.
int run_put(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  std::vector<std::string> paths(o.args.begin() + 1, o.args.end());
  std::optional<std::string> name_text;
  std::error_code ec;
  if (paths.size() == 2 && (paths[0] == "-" || !fs::exists(paths[1], ec))) {
    name_text = paths[1];
    paths.pop_back();
  }
  if (paths[0] == "-" && !name_text) return cli.usage("put IMAGE - NAME: a text from standard input needs its NAME");
  if (paths.size() > 1 && std::find(paths.begin(), paths.end(), "-") != paths.end())
    return cli.usage("put: standard input (-) is one text with its NAME: put IMAGE - NAME");
  // Every text is read and encoded before the first is added.
  std::vector<PreparedFile> files(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    if (!prepare(cli, paths[i], name_text, utf8, &files[i])) return kExitFailed;
  if (!cli.begin_write(cli.image(), true)) return kExitFailed;
  for (PreparedFile& file : files)
    if (const int code = add_prepared(cli, cli.image(), file); code != kExitOk) return code;
  return kExitOk;
}

// cp SRC NAME... DST: the files as they are, with their date, flags and
// update count (as cp -p keeps a file's), added to DST by the rules for
// adding files; all of them land on DST as one change or none does.
int run_cp(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  const std::string& source = o.args.front();
  const std::string& target = o.args.back();
  std::error_code ec;
  if (fs::equivalent(source, target, ec)) return cli.usage(source + ": cp copies to another image (ren renames)");
  ImageVolume v;
  if (!cli.open_volume(source, v)) return kExitFailed;
  std::vector<int> slots;
  if (!cli.named_slots(v.index(), source, {o.args.begin() + 1, o.args.end() - 1}, &slots)) return kExitFailed;
  std::vector<PreparedFile> files;
  std::vector<skfloppy::LabelAttributes> kept;
  for (int s : slots) {
    const skfloppy::LabelSlot slot(v.index(), s);
    PreparedFile file;
    file.path = host(slot.display_name());
    file.name = slot.name();
    std::string error;
    if (!v.read_data(file.name, &file.data, &error)) return cli.fail(source + ": " + file.path + ": " + error);
    skfloppy::LabelAttributes attributes;
    const std::string_view count = slot.field(skfloppy::label::kCount, 2);
    attributes.update_count = std::array<char, 2>{count[0], count[1]};
    for (size_t i = 0; i < 4; ++i) attributes.flags[i] = slot.attribute(static_cast<int>(i));
    const std::string_view date = slot.field(skfloppy::label::kDate, 6);
    attributes.date = std::array<char, 6>{};
    std::copy(date.begin(), date.end(), attributes.date->begin());
    files.push_back(std::move(file));
    kept.push_back(attributes);
  }
  if (!cli.begin_write(target, true)) return kExitFailed;
  pc98::DiskBatch batch(kUnit);
  for (size_t i = 0; i < files.size(); ++i) {
    if (const int code = add_prepared(cli, target, files[i]); code != kExitOk) return code;
    // The adding rules date the new label today: it takes the source's.
    std::array<uint8_t, skfloppy::kIndexImageBytes> index;
    if (!cli.read_index(target, index)) return kExitFailed;
    if (skfloppy::edit_attributes(index, files[i].name, kept[i]) != skfloppy::LabelEdit::kOk)
      return cli.fail(target + ": " + files[i].path + ": the label just added is not there");
    if (!cli.write_index(target, index)) return kExitFailed;
  }
  if (!batch.commit()) return cli.fail(target + ": " + pc98::disk_last_error());
  return kExitOk;
}

int run_rm(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  const std::vector<std::string> names(o.args.begin() + 1, o.args.end());
  return cli.edit([&](skfloppy::IndexImage image) {
    // All or nothing: one name that is not there, or a pattern that
    // matches none, leaves the floppy as it was.
    std::vector<int> slots;
    if (!cli.named_slots(image, cli.image(), names, &slots)) return kExitFailed;
    std::vector<skfloppy::SkName> doomed;
    for (int s : slots) doomed.push_back(skfloppy::LabelSlot(image, s).name());
    for (const skfloppy::SkName& name : doomed)
      if (skfloppy::delete_label(image, name) != skfloppy::LabelEdit::kOk)
        return cli.image_fail(host(skfloppy::display_name(name)) + ": file not found");
    return kExitOk;
  });
}

int run_ren(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  const auto old_name = cli.sk_name(o.args[1]);
  if (!old_name) return kExitFailed;
  std::string error;
  const auto new_sjis = pc98::utf8_to_sjis_lossless(o.args[2], &error);
  if (!new_sjis) return cli.fail(o.args[2] + ": " + error);
  return cli.edit([&](skfloppy::IndexImage image) {
    switch (skfloppy::rename_label(image, *old_name, *new_sjis)) {
      case skfloppy::LabelEdit::kOk: return kExitOk;
      case skfloppy::LabelEdit::kNotFound: return cli.fail(o.args[1] + ": file not found");
      case skfloppy::LabelEdit::kNameExists: return cli.fail(o.args[2] + ": a file of that name is on the floppy");
      default: return cli.fail("\"" + o.args[2] + "\" is no SK file name");
    }
  });
}

int run_attrib(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  const auto name = cli.sk_name(o.args[1]);
  if (!name) return kExitFailed;
  skfloppy::LabelAttributes change;
  if (o.count) {
    if (!digits(*o.count, 2)) return cli.usage("--count takes two digits (00-99)");
    change.update_count = std::array<char, 2>{(*o.count)[0], (*o.count)[1]};
  }
  if (o.flags) {
    const std::string& f = *o.flags;
    if (f.size() != 4) return cli.usage("--flags takes four characters: K S S F to set, - or . to clear");
    for (size_t i = 0; i < 4; ++i) {
      const char c = static_cast<char>(f[i] >= 'a' && f[i] <= 'z' ? f[i] - 32 : f[i]);
      if (c == skfloppy::kAttributeLetters[i])
        change.flags[i] = true;
      else if (c == '-' || c == '.')
        change.flags[i] = false;
      else
        return cli.usage("--flags takes four characters: K S S F to set, - or . to clear");
    }
  }
  if (o.date) {
    if (!digits(*o.date, 6)) return cli.usage("--date takes six digits YYMMDD");
    change.date = std::array<char, 6>{};
    std::copy_n(o.date->begin(), 6, change.date->begin());
  }
  if (!o.count && !o.flags && !o.date) {
    ImageVolume v;
    if (!cli.open_volume(cli.image(), v, true)) return kExitFailed;
    const int slot = skfloppy::find_file(v.index(), *name);
    if (slot < 0) return cli.fail(o.args[1] + ": file not found");
    const skfloppy::LabelSlot l(v.index(), slot);
    cli.out() << visible(host(l.display_name())) << " count " << visible(host(l.field(skfloppy::label::kCount, 2)))
              << " flags " << attributes(l) << " date " << visible(host(l.date())) << "\n";
    return kExitOk;
  }
  return cli.edit([&](skfloppy::IndexImage image) {
    if (skfloppy::edit_attributes(image, *name, change) != skfloppy::LabelEdit::kOk)
      return cli.fail(o.args[1] + ": file not found");
    return kExitOk;
  });
}

int run_label(Cli& cli) {
  keep_freed_memory();
  const Options& o = cli.o();
  if (!o.volume_name && !o.data_type) {
    ImageVolume v;
    if (!cli.open_volume(cli.image(), v, true)) return kExitFailed;
    skfloppy::VolumeLabel volume(v.index());
    cli.out() << "volume " << visible(host(volume.name())) << " type " << visible(host(trimmed(volume.data_type())))
              << "\n";
    return kExitOk;
  }
  if (o.data_type && (o.data_type->empty() || o.data_type->size() > 4))
    return cli.usage("the data type has one to four characters");
  return cli.edit([&](skfloppy::IndexImage image) {
    if (o.volume_name) {
      if (skfloppy::set_volume_name(image, *o.volume_name) != skfloppy::LabelEdit::kOk)
        return cli.fail("\"" + *o.volume_name + "\" is no volume name (1-6 letters or digits, a letter first)");
      const std::string name = trimmed(skfloppy::VolumeLabel(image).name());
      pc98::disk_edit_container(kUnit, [&](pc98::DiskImage& d) { describe_container(d, name, false); });
    }
    if (o.data_type) skfloppy::set_data_type(image, *o.data_type);
    return kExitOk;
  });
}

}  // namespace skdisk
