/*
 * Keeps a decoded copy of a floppy image's files and writes changes straight back to the image.
 * refresh compares the image's stat data with that of the last good read and, when they differ,
 * reload decodes the live files and the deleted runs again. write_file, remove and rename never
 * touch the cached lists: they change the image and drop stamp_read_, so the lists are out of date
 * until the next refresh. The SK code table is loaded once and serves both directions of the
 * conversion.
 */
#include "skdisk/mount/floppy_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>

#include "pc98/core/tool_machine.h"
#include "pc98/disk/disk_bios.h"
#include "skdisk/cli.h"
#include "skdisk/code_table_file.h"
#include "skdisk/extract.h"
#include "skdisk/image_volume.h"
#include "skdisk/text_input.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/label_edit.h"
#include "sktext/sk_add.h"
#include "sktext/sk_text_encoder.h"
#include "sktext/undelete.h"

namespace skdisk {

namespace {

// Only the ASCII letters a to z are folded. Bytes of multi-byte UTF-8 characters are 80h and
// above, so they have to match exactly.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

std::string folder_name(const skfloppy::SkName& name) {
  return safe_host_name(skfloppy::dos_file_name(skfloppy::display_name(name)));
}

}  // namespace

// Converts to Shift-JIS, refuses control bytes and the characters listed below, then checks the
// result by turning the SK name back into a folder name. The comparison ignores ASCII case, so a
// name typed in small letters passes even if it comes back in capitals.
std::optional<skfloppy::SkName> FloppyFolder::sk_name_of(std::string_view host_name) {
  const auto sjis = pc98::utf8_to_sjis_strict(host_name);
  if (!sjis || sjis->empty()) return std::nullopt;
  for (const char c : *sjis)
    if (static_cast<uint8_t>(c) < 0x20 || std::string_view("\\/:*?\"<>| ").find(c) != std::string_view::npos)
      return std::nullopt;
  const auto name = skfloppy::sk_name_from_display(*sjis);
  // The name must come back as it was given: nothing cut, nothing moved.
  if (!name || !same_name(folder_name(*name), host_name)) return std::nullopt;
  return name;
}

// Looks in the list of the last refresh, in either letter case. The pointer leads into files_ and
// is void once a reload replaces that list.
const FolderFile* FloppyFolder::find(std::string_view host_name) const {
  for (const FolderFile& f : files_)
    if (same_name(f.host_name, host_name)) return &f;
  return nullptr;
}

// Unlike find, this wants the exact spelling that deleted() gives.
const FolderFile* FloppyFolder::find_deleted(std::string_view host_name) const {
  for (const FolderFile& f : deleted_)
    if (f.host_name == host_name) return &f;
  return nullptr;
}

bool FloppyFolder::load_table(std::string* reason) {
  if (table_loaded_) return true;
  // A failure leaves table_loaded_ false, so the next call tries the file again.
  if (!load_code_table(settings_.table, table_, reason)) return false;
  table_loaded_ = true;
  return true;
}

int FloppyFolder::refresh(std::string* reason) {
  struct stat st {};
  if (::stat(settings_.image.c_str(), &st) != 0) {
    *reason = "the image cannot be found: " + std::string(std::strerror(errno));
    return -EIO;
  }
  // The stamp is taken before the image is read. A change that lands during the read then differs
  // from it, and the next refresh reads again.
  const Stamp now{static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino),
                  static_cast<uint64_t>(st.st_size),
                  st.st_mtim.tv_sec,
                  st.st_mtim.tv_nsec,
                  st.st_ctim.tv_nsec};
  if (stamp_read_ && *stamp_read_ == now) return 0;
  // Asked only when the stamp has moved or the last read failed. A chmod of the image moves its
  // ctime, so a new permission is noticed too.
  writable_ = ::access(settings_.image.c_str(), W_OK) == 0;
  // Set before reload, which dates files without a usable label date by stamp_.mtime_sec.
  stamp_ = now;
  const int result = reload(reason);
  // Only a good read is remembered; after a failure each refresh tries again instead of answering
  // 0 with old lists.
  if (result == 0) stamp_read_ = now;
  return result;
}

// Fills files_ from the labels and deleted_ from the deleted runs. The failing returns all come
// before either list is touched, so a failed reload leaves the previous contents standing.
int FloppyFolder::reload(std::string* reason) {
  if (!load_table(reason)) return -EIO;
  ImageVolume volume;
  std::string error;
  if (!volume.load(settings_.image, &error)) {
    *reason = error;
    return -EIO;
  }
  if (!volume.read_index()) {
    *reason = "not an SK floppy (cylinder 0 cannot be read)";
    return -EIO;
  }
  std::vector<FolderFile> files;
  std::set<std::string> used;
  std::string text;
  // Without a style output_bytes is asked for the DOS Shift-JIS form, with one for UTF-8.
  const std::optional<pc98::Utf8Style> utf8 =
      settings_.sjis ? std::nullopt : std::optional<pc98::Utf8Style>(pc98::Utf8Style{});
  for (const int s : file_slots(volume.index())) {
    const skfloppy::LabelSlot slot(volume.index(), s);
    FolderFile file;
    file.sk_name = slot.name();
    file.host_name = folder_name(file.sk_name);
    // Two labels of one name (a damaged floppy): the second is told apart.
    for (int n = 2; used.count(file.host_name); ++n)
      file.host_name = folder_name(file.sk_name) + "~" + std::to_string(n);
    used.insert(file.host_name);
    // A file that cannot be read stays listed, empty: its name is still taken.
    if (volume.read_text(table_, slot.name(), &text, &error, s)) file.bytes = output_bytes(text, utf8);
    file.mtime = label_mtime(slot.date()).value_or(stamp_.mtime_sec);
    file.update_count = slot.update_count();
    files.push_back(std::move(file));
  }
  files_ = std::move(files);
  deleted_.clear();
  const skfloppy::ConstIndexImage index(volume.index());
  std::vector<DeletedRun> runs = volume.deleted_runs();
  // Deleted files are shown in a folder of their own, so their names are numbered apart: a deleted
  // MEMO.TX keeps that name beside a live one, and a second deleted one becomes MEMO.TX~2.
  used.clear();
  for (DeletedRun& run : runs) {
    FolderFile file;
    // The name is worked out from the run first, because its data is moved away below.
    file.sk_name = proposed_undelete_name(index, run);
    file.host_name = folder_name(file.sk_name);
    for (int n = 2; used.count(file.host_name); ++n)
      file.host_name = folder_name(file.sk_name) + "~" + std::to_string(n);
    used.insert(file.host_name);
    text.clear();
    volume.decode_into(table_, std::move(run.data), &text);
    file.bytes = output_bytes(text, utf8);
    file.mtime = stamp_.mtime_sec;
    deleted_.push_back(std::move(file));
  }
  return 0;
}

int FloppyFolder::writable_or_fail(std::string* reason) const {
  if (!read_only()) return 0;
  *reason = settings_.read_only ? "the floppy is mounted read-only" : "the image is write-protected";
  return -EROFS;
}

// The reverse of what reload does to a text. Text that cannot be converted answers -EILSEQ and a
// missing code table -EIO; *data is set only on success.
int FloppyFolder::encode(std::string_view bytes, std::vector<uint8_t>* data, std::string* reason) {
  std::string sjis;
  if (settings_.sjis) {
    sjis = bytes;
    // A DOS text ends at its first 1Ah.
    if (const auto mark = find_end_mark(sjis)) sjis.resize(mark->offset);
  } else {
    Utf8Input input;
    auto converted = sjis_of_utf8_input(bytes, &input, reason);
    if (!converted) return -EILSEQ;
    sjis = std::move(*converted);
  }
  if (!load_table(reason)) return -EIO;
  std::vector<uint16_t> words;
  SkTextEncoder encoder(table_);
  const SkEncodeError e = encoder.encode(std::span(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size()), words);
  if (e) {
    *reason = encode_failure(e, sjis, nullptr);
    return -EILSEQ;
  }
  *data = sk_word_bytes(words);
  return 0;
}

// Name and text are both checked before the disk is approached, so a bad name or an unconvertible
// character leaves the image as it was.
int FloppyFolder::write_file(std::string_view host_name, std::string_view bytes, std::string* reason) {
  if (const int e = writable_or_fail(reason)) return e;
  auto name = sk_name_of(host_name);
  if (!name) {
    *reason = "the floppy cannot hold this name (NAME.EX: up to 8 and 2 characters)";
    return -ENAMETOOLONG;
  }
  std::vector<uint8_t> data;
  if (const int e = encode(bytes, &data, reason)) return e;
  // sk_add_file addresses a drive unit, not a path, so the image is put in the drive map first.
  pc98::boot_tool(pc98::floppy_drive_map({settings_.image}));
  std::optional<std::pair<SkAddRefusal, uint8_t>> refusal;
  SkAddQuestions questions;
  questions.overwrite = [](uint8_t) { return true; };
  questions.other_name = [](skfloppy::SkName*) { return false; };
  // Nobody can be asked here: the reason is noted for the errno below and the retry declined.
  questions.retry = [&](uint8_t, SkAddRefusal why, uint8_t disk_status) {
    refusal = {why, disk_status};
    return false;
  };
  const SkAddResult result = sk_add_file(kUnit, *name, data, questions);
  stamp_read_.reset();  // read again: the landing changed the file
  if (result == SkAddResult::kAdded) return 0;
  if (result == SkAddResult::kNotSkDisk) {
    *reason = "not an SK floppy";
    return -EIO;
  }
  const std::string detail = pc98::disk_last_error().empty() ? "" : " (" + pc98::disk_last_error() + ")";
  // A full disk and a full index have answers of their own. A disk error falls through to the
  // status byte, where write protection becomes -EROFS; the rest, and a failure with no refusal
  // noted, ends as -EIO.
  if (refusal) {
    switch (refusal->first) {
      case SkAddRefusal::kDiskFull: *reason = "the floppy is full"; return -ENOSPC;
      case SkAddRefusal::kIndexFull: *reason = "cylinder 0 has no free label slot"; return -ENOSPC;
      case SkAddRefusal::kDiskError: break;
    }
    if (refusal->second == pc98::disk_status::kWriteProtected) {
      *reason = "the image is write-protected" + detail;
      return -EROFS;
    }
  }
  *reason = "the image cannot be written" + detail;
  return -EIO;
}

int FloppyFolder::edit_index(const std::function<int(skfloppy::IndexImage)>& change, std::string* reason) {
  if (const int e = writable_or_fail(reason)) return e;
  pc98::boot_tool(pc98::floppy_drive_map({settings_.image}));
  // Dropped before the outcome is known, so that even a failed edit makes the next refresh read
  // the image again.
  stamp_read_.reset();
  const pc98::DiskHold hold(kUnit);
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  if (skfloppy::ReadIndexRaw(kUnit, index) != 0) {
    *reason = "not an SK floppy (cylinder 0 cannot be read)";
    return -EIO;
  }
  // change works on ASCII labels, while the index on disk is EBCDIC: it is converted after the
  // read and back before the write.
  skfloppy::to_ascii(index);
  // A refusal returns before the write, so edits already made in the array, such as rename's
  // removal of its target, never reach the image.
  if (const int e = change(index)) return e;
  skfloppy::to_ebcdic(index);
  if (skfloppy::WriteIndexRaw(kUnit, index) != 0) {
    *reason =
        "the image cannot be written" + (pc98::disk_last_error().empty() ? "" : " (" + pc98::disk_last_error() + ")");
    return -EIO;
  }
  return 0;
}

// The cached list only gives the SK name. The label is looked up again in the index just read,
// since another program may have removed it meanwhile.
int FloppyFolder::remove(std::string_view host_name, std::string* reason) {
  const FolderFile* file = find(host_name);
  if (!file) return -ENOENT;
  const skfloppy::SkName name = file->sk_name;
  return edit_index(
      [&](skfloppy::IndexImage index) {
        if (skfloppy::delete_label(index, name) == skfloppy::LabelEdit::kOk) return 0;
        *reason = "the file is no longer on the floppy";
        return -ENOENT;
      },
      reason);
}

int FloppyFolder::rename(std::string_view from, std::string_view to, std::string* reason) {
  const FolderFile* file = find(from);
  if (!file) return -ENOENT;
  const auto target = sk_name_of(to);
  if (!target) {
    *reason = "the floppy cannot hold this name (NAME.EX: up to 8 and 2 characters)";
    return -ENAMETOOLONG;
  }
  const skfloppy::SkName name = file->sk_name;
  // From memo.tx to MEMO.TX both names find the same file; without the same_name test its own
  // label would be deleted before the rename.
  const bool replaces = find(to) != nullptr && !same_name(from, to);
  return edit_index(
      [&](skfloppy::IndexImage index) {
        // A rename over another file replaces it, as rename(2) does.
        if (replaces && skfloppy::delete_label(index, *target) != skfloppy::LabelEdit::kOk) {
          *reason = "the file renamed over cannot be removed";
          return -EIO;
        }
        switch (skfloppy::rename_label(index, name, skfloppy::display_name(*target))) {
          case skfloppy::LabelEdit::kOk: return 0;
          case skfloppy::LabelEdit::kNotFound: *reason = "the file is no longer on the floppy"; return -ENOENT;
          case skfloppy::LabelEdit::kNameExists: *reason = "a file of that name is on the floppy"; return -EEXIST;
          default: *reason = "the floppy cannot hold this name"; return -ENAMETOOLONG;
        }
      },
      reason);
}

}  // namespace skdisk
