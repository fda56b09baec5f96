// The verbs that change files and labels: put, rm, ren, attrib and label.
// Each change goes through the disk BIOS and lands whole or not at all.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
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
#include "toolkit/disk_retry.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

bool digits(const std::string& s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The reason an add gave up, in skdisk's words: the adding rules and the
// disk calls speak in the system's own messages.
std::string refusal_text(const std::string& message) {
  switch (sk_add_refusal(message.c_str())) {
    case SkAddRefusal::kDiskFull: return "the floppy is full (no room after the highest end of data)";
    case SkAddRefusal::kIndexFull: return "cylinder 0 has no free label slot";
    case SkAddRefusal::kOther: break;
  }
  if (message == disk_retry_message(pc98::disk_status::kNotReady)) return "the image cannot be read";
  if (message == disk_retry_message(pc98::disk_status::kWriteProtected)) return "the image is write-protected";
  return "not an SK floppy";
}

}  // namespace

int run_put(Cli& cli) {
  const Options& o = cli.o();
  const std::string& path = o.args[1];
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  const bool from_stdin = path == "-";
  if (from_stdin && o.args.size() < 3) return cli.usage("put IMAGE - NAME: a text from standard input needs its NAME");
  // Read in one go, before anything is written: a text of a whole floppy
  // is 1 MB.
  std::string text;
  if (from_stdin) {
    if (!cli.read_standard_input(&text)) return kExitFailed;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return cli.fail(path + ": cannot read the file");
    std::ostringstream whole;
    whole << in.rdbuf();
    if (in.bad()) return cli.fail(path + ": cannot read the file");
    text = std::move(whole).str();
  }
  std::string error;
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
    input.text = utf8_text;
    // A byte order mark at the start says only that the file is UTF-8.
    if (input.text.starts_with(kUtf8ByteOrderMark)) {
      input.text.remove_prefix(kUtf8ByteOrderMark.size());
      input.origin = kUtf8ByteOrderMark.size();
    }
    pc98::Utf8Stop stop;
    auto sjis = pc98::utf8_to_sjis_lossless(input.text, nullptr, &stop);
    if (!sjis) return cli.fail(path + ": " + conversion_failure(input, stop));
    text = std::move(*sjis);
  }
  // The SK name: given, else made from the file's own name.
  const std::string name_text = o.args.size() > 2 ? o.args[2] : fs::path(path).filename().string();
  const auto name_sjis = pc98::utf8_to_sjis_lossless(name_text, &error);
  skfloppy::SkName name{};
  if (!name_sjis || !sk_name_from_argument(*name_sjis, &name))
    return cli.fail("\"" + name_text + "\" is no SK file name (NAME-EX: up to 8 and 2 characters)");
  if (!cli.load_table()) return kExitFailed;
  std::vector<uint16_t> words;
  SkTextEncoder encoder(cli.table());
  encoder.pass_end_marks(o.keep_after_eof);
  const SkEncodeError e = encoder.encode(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words);
  if (e) return cli.fail(path + ": " + encode_failure(e, text, utf8 ? &input : nullptr));
  const std::vector<uint8_t> data = sk_word_bytes(words);
  if (!cli.begin_write(cli.image(), true)) return kExitFailed;

  bool exists = false;
  std::string refusal;
  SkAddQuestions questions;
  questions.overwrite = [&](uint8_t) {
    exists = true;
    return o.force;
  };
  questions.other_name = [](skfloppy::SkName*) { return false; };
  questions.retry = [&](uint8_t, const char* message) {
    refusal = message;
    return false;
  };
  switch (sk_add_file(kUnit, name, data, questions)) {
    case SkAddResult::kAdded:
      return kExitOk;
    case SkAddResult::kNotSkDisk:
      return cli.image_fail("not an SK floppy");
    case SkAddResult::kGaveUp:
      break;
  }
  if (exists && !o.force) return cli.image_fail(host(skfloppy::display_name(name)) + " is on the floppy (--force replaces it)");
  if (refusal.empty()) return cli.image_fail("the image cannot be read");
  if (std::string host = cli.host_failure(); !host.empty()) return cli.image_fail(host);
  return cli.image_fail(refusal_text(refusal) +
                        (pc98::disk_last_error().empty() ? "" : " (" + pc98::disk_last_error() + ")"));
}

int run_rm(Cli& cli) {
  const Options& o = cli.o();
  std::vector<skfloppy::SkName> names;
  for (size_t i = 1; i < o.args.size(); ++i) {
    const auto name = cli.sk_name(o.args[i]);
    if (!name) return kExitFailed;
    names.push_back(*name);
  }
  return cli.edit([&](skfloppy::IndexImage image) {
    // All or nothing: one name that is not there leaves the floppy as it was.
    for (size_t i = 0; i < names.size(); ++i)
      if (skfloppy::delete_label(image, names[i]) != skfloppy::LabelEdit::kOk)
        return cli.fail(o.args[i + 1] + ": file not found");
    return kExitOk;
  });
}

int run_ren(Cli& cli) {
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
      if (c == skfloppy::kAttributeLetters[i]) change.flags[i] = true;
      else if (c == '-' || c == '.') change.flags[i] = false;
      else return cli.usage("--flags takes four characters: K S S F to set, - or . to clear");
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
    cli.out() << host(l.display_name()) << " count " << host(l.field(skfloppy::label::kCount, 2)) << " flags "
              << attributes(l) << " date " << host(l.date()) << "\n";
    return kExitOk;
  }
  return cli.edit([&](skfloppy::IndexImage image) {
    if (skfloppy::edit_attributes(image, *name, change) != skfloppy::LabelEdit::kOk)
      return cli.fail(o.args[1] + ": file not found");
    return kExitOk;
  });
}

int run_label(Cli& cli) {
  const Options& o = cli.o();
  if (!o.volume_name && !o.data_type) {
    ImageVolume v;
    if (!cli.open_volume(cli.image(), v, true)) return kExitFailed;
    skfloppy::VolumeLabel volume(v.index());
    cli.out() << "volume " << host(volume.name()) << " type " << host(trimmed(volume.data_type())) << "\n";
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
