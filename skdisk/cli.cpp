/*
 * Gives the verbs their shared ways to reach an image, report a failure and turn names into slots.
 * Reading parses a file or standard input into an ImageVolume. Writing instead boots the tool
 * machine with the image as its drive and goes through kUnit, so begin_write must come before
 * read_index or write_index; edit runs the three in that order. The index is handled as ASCII in
 * memory and turned back to EBCDIC just before it is written. Most failures are printed where they
 * are found, so a caller only passes the result on. The free functions at the end shape text for
 * output and match file names.
 */
#include "skdisk/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>

#include <fnmatch.h>
#include <locale.h>

#include "pc98/core/tool_machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "pc98/text/charset.h"
#include "skdisk/code_table_file.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "suite_version.h"

namespace skdisk {

namespace fs = std::filesystem;

int Cli::fail(const std::string& text) {
  // Messages name files read off images: no control character of theirs
  // reaches the terminal.
  err_ << "skdisk: " << visible(text) << "\n";
  return kExitFailed;
}

int Cli::usage(const std::string& text) {
  err_ << "skdisk: " << text << "\n"
       << "Try 'skdisk --help'.\n";
  return kExitUsage;
}

bool Cli::read_standard_input(std::string* bytes) {
  bytes->clear();
  char chunk[65536];
  // A short last read sets failbit yet still delivers bytes, so gcount decides whether to go on.
  // For 70000 bytes the first pass appends 65536, the second 4464, and the third gets 0 and ends
  // the loop.
  while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0)
    bytes->append(chunk, static_cast<size_t>(std::cin.gcount()));
  // The end of input leaves eofbit and failbit set as well; only badbit means a real read error.
  // Empty input therefore succeeds with no bytes.
  if (!std::cin.bad()) return true;
  fail("standard input cannot be read");
  return false;
}

bool Cli::load_image(const std::string& path, ImageVolume& v, std::string* why) {
  std::string error;
  if (path != "-") {
    if (v.load(path, &error, o_.format)) return true;
    fail(path + ": " + error);
    if (why) *why = error;
    return false;
  }
  std::string bytes;
  if (!read_standard_input(&bytes)) {
    if (why) *why = "standard input cannot be read";
    return false;
  }
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // A format given on the command line is taken without detection. If detection or parsing fails,
  // image stays empty and error holds the text for the one message below.
  std::optional<pc98::ImageFormat> format = o_.format;
  if (!format) format = pc98::image_format_of_file("", span, &error);
  std::optional<pc98::DiskImage> image;
  if (format) image = pc98::parse_image(*format, span, &error);
  if (!image) {
    fail("standard input: " + error);
    if (why) *why = error;
    return false;
  }
  v.adopt(std::move(*image));
  return true;
}

bool Cli::open_volume(const std::string& path, ImageVolume& v, bool labels_only, std::string* why) {
  std::string error;
  // Standard input takes the full load even for labels_only, since only load_image knows how to
  // read it. That branch has already printed its message and filled *why, so it just returns
  // false.
  if (labels_only && path != "-") {
    if (!v.load_labels(path, &error, o_.format)) {
      fail(path + ": " + error);
      if (why) *why = error;
      return false;
    }
  } else if (!load_image(path, v, why)) {
    return false;
  }
  if (!v.read_index()) {
    const std::string sector = v.index_error();
    error = "not an SK floppy (cylinder 0 cannot be read" + (sector.empty() ? "" : ": " + sector) + ")";
    fail(path + ": " + error);
    if (why) *why = error;
    return false;
  }
  return true;
}

bool Cli::text_form(bool utf8, std::optional<pc98::Utf8Style>* form) {
  form->reset();
  if (!utf8) {
    // Both options describe UTF-8 output only, so they are refused here rather than silently
    // ignored. When both are given, the message names --eol.
    if (!o_.eol && !o_.map) return true;
    usage(std::string(o_.eol ? "--eol" : "--map") + " is for UTF-8 text (--utf8)");
    return false;
  }
  pc98::Utf8Style style;
  style.lf_line_ends = o_.eol == "lf";
  style.forms = o_.map == "jis" ? pc98::UnicodeForms::kJis : pc98::UnicodeForms::kCp932;
  *form = style;
  return true;
}

// Without a table path, load_code_table boots the machine for the DOS drives and leaves it with
// none. A verb that also writes must therefore load the table before begin_write, or the image is
// no longer in the drive.
bool Cli::load_table() {
  if (table_loaded_) return true;
  std::string error;
  if (!load_code_table(o_.table, table_, &error)) {
    fail(error);
    return false;
  }
  table_loaded_ = true;
  return true;
}

std::optional<skfloppy::SkName> Cli::sk_name(const std::string& host_text) {
  std::string error;
  const auto sjis = pc98::utf8_to_sjis_lossless(host_text, &error);
  std::optional<skfloppy::SkName> name;
  if (sjis) name = skfloppy::sk_name_from_display(*sjis);
  if (!name) fail("\"" + host_text + "\" is no SK file name (NAME-EX: up to 8 and 2 characters)");
  return name;
}

bool Cli::named_slots(skfloppy::IndexImage image, const std::string& path, const std::vector<std::string>& names,
                      std::vector<int>* slots) {
  slots->clear();
  bool all = true;
  const std::vector<int> files = file_slots(image);
  auto take = [&](int slot) {
    // The first mention fixes a file's place in the result. If a name gives slot 5 and a later
    // pattern matches 3 and 5, the result is 5, 3.
    if (std::find(slots->begin(), slots->end(), slot) == slots->end()) slots->push_back(slot);
  };
  for (const std::string& name : names) {
    if (is_name_pattern(name)) {
      bool matched = false;
      for (int s : files)
        if (name_matches(name, host(skfloppy::LabelSlot(image, s).display_name()))) {
          take(s);
          matched = true;
        }
      if (!matched) {
        fail(path + ": no file matches " + name);
        all = false;
      }
      continue;
    }
    const auto sk = sk_name(name);
    const int slot = sk ? skfloppy::find_file(image, *sk) : -1;
    // A name that sk_name refused already has its message; this one is only for a valid name that
    // the index does not hold.
    if (sk && slot < 0) fail(path + ": " + name + ": file not found");
    if (slot < 0)
      all = false;
    else
      take(slot);
  }
  return all;
}

bool Cli::may_replace(const std::string& path, const char* verb) {
  // A file with anything in it is replaced only when asked to.
  std::error_code ec;
  const bool empty = fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0;
  // symlink_status does not follow the link, so a link whose target is missing still counts as
  // something there and needs --force.
  if (o_.force || !fs::exists(fs::symlink_status(path, ec)) || empty) return true;
  ImageVolume v;
  std::string what = "it is not empty", error;
  // This load only improves the message. Whatever it finds, the answer is false.
  if (v.load(path, &error) && v.read_index())
    what = "it holds an SK floppy with " + counted(file_slots(v.index()).size(), "file");
  fail(path + ": " + what + "; --force " + verb + " it all the same");
  return false;
}

bool Cli::begin_write(const std::string& path, bool must_exist) {
  if (path == "-") {
    fail("-: an image on standard input cannot be written; name its file");
    return false;
  }
  std::error_code ec;
  if (must_exist && !fs::exists(path, ec)) {
    fail(path + ": no such file");
    return false;
  }
  // The later calls name no path, only kUnit, so the image must be put in the drive here. The
  // format is set after the boot, on the drive that the boot made.
  pc98::boot_tool(pc98::floppy_drive_map({fs::absolute(path, ec).string()}));
  if (o_.format) pc98::disk_set_image_format(kUnit, *o_.format);
  return true;
}

std::string Cli::host_failure() const {
  // This reports on the latest disk call, so ask before making another one. Zero means no host
  // error, and disk_error then falls back to the status byte.
  const int e = pc98::disk_last_host_error();
  std::string what;
  switch (e) {
    case 0: return {};
    case ENOSPC: what = "no space left on the device; nothing was changed"; break;
    case EDQUOT: what = "the disk quota is used up; nothing was changed"; break;
    case EROFS:
      what = pc98::landing_pending(image())
                 ? "the file system is read-only, and an interrupted change waits in the image's journal: "
                   "it is finished by the first use where the image can be written"
                 : "the file system is read-only";
      break;
    case EACCES:
    case EPERM: what = "no permission to write the image or its directory"; break;
    case EIO: what = "an input/output error on the device"; break;
    default: what = "the image cannot be written"; break;
  }
  return what + " (" + pc98::disk_last_error() + ")";
}

std::string Cli::disk_error(int status) const {
  if (std::string host = host_failure(); !host.empty()) return host;
  char buf[64];
  const auto s = static_cast<uint8_t>(status);
  if (s >= 0x60 && s <= 0x6F)
    std::snprintf(buf, sizeof buf, "the image cannot be read (status %02Xh)", s);
  else if (s >= 0x70 && s <= 0x7F)
    std::snprintf(buf, sizeof buf, "the image cannot be written (status %02Xh)", s);
  else
    std::snprintf(buf, sizeof buf, "disk error (status %02Xh)", s);
  std::string text = buf;
  if (!pc98::disk_last_error().empty()) text += ": " + pc98::disk_last_error();
  return text;
}

bool Cli::read_index(const std::string& path, skfloppy::IndexImage image) {
  const int s = skfloppy::ReadIndexRaw(kUnit, image);
  if (s != 0) {
    fail(path + ": not an SK floppy (" + disk_error(s) + ")");
    return false;
  }
  skfloppy::to_ascii(image);
  return true;
}

bool Cli::write_index(const std::string& path, skfloppy::ConstIndexImage image) {
  // The conversion works in place, so it is done on a copy and the caller's index stays readable
  // ASCII.
  std::array<uint8_t, skfloppy::kIndexImageBytes> ebcdic;
  std::copy(image.begin(), image.end(), ebcdic.begin());
  skfloppy::to_ebcdic(ebcdic);
  const int s = skfloppy::WriteIndexRaw(kUnit, ebcdic);
  if (s != 0) {
    fail(path + ": " + disk_error(s));
    return false;
  }
  return true;
}

// The image is held from the read to the write, so that no other program's
// change in between is lost.
int Cli::edit(const std::function<int(skfloppy::IndexImage)>& change) {
  if (!begin_write(image(), true)) return kExitFailed;
  // Declared before the read and released on return, after the write. Moving it into a narrower
  // scope would let another program's change slip in and be overwritten.
  const pc98::DiskHold hold(kUnit);
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  if (!read_index(image(), index)) return kExitFailed;
  if (const int code = change(index); code != kExitOk) return code;
  return write_index(image(), index) ? kExitOk : kExitFailed;
}

void describe_container(pc98::DiskImage& image, const std::string& volume_name, bool written_anew) {
  if (!volume_name.empty()) image.d88_name = volume_name.substr(0, 16);
  if (!written_anew) return;
  constexpr std::string_view kWriter = "skdisk " SUITE_VERSION "\r\n";
  std::string rest = image.imd_comment;
  // An earlier first line of this kind is dropped so that rewriting does not pile them up: "skdisk
  // 1\r\nnotes" keeps "notes". Without a line end the whole comment counts as that line and goes.
  if (rest.rfind("skdisk ", 0) == 0)
    rest.erase(0, rest.find("\r\n") == std::string::npos ? rest.size() : rest.find("\r\n") + 2);
  image.imd_header.clear();  // the date of this writing
  image.imd_comment = std::string(kWriter) + rest;
}

std::string host(std::string_view sjis) { return pc98::sjis_to_utf8_lossless(sjis); }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

size_t display_width(std::string_view utf8) {
  size_t width = 0;
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t n = pc98::decode_utf8(utf8, &c);
    // When nothing can be decoded, the whole rest is dropped and counted as one character;
    // removing 0 bytes would loop forever.
    utf8.remove_prefix(n == 0 ? utf8.size() : n);
    width += pc98::is_wide(c) ? 2 : 1;
  }
  return width;
}

std::string padded(std::string_view utf8, size_t columns) {
  std::string out(utf8);
  const size_t width = display_width(utf8);
  if (width < columns) out.append(columns - width, ' ');
  return out;
}

std::string attributes(const skfloppy::LabelSlot& slot) {
  std::string a;
  for (int i = 0; i < 4; ++i)
    a.push_back(slot.attribute(i) ? skfloppy::kAttributeLetters[static_cast<size_t>(i)] : '-');
  return a;
}

bool is_name_pattern(std::string_view argument) { return argument.find_first_of("*?[") != std::string_view::npos; }

bool name_matches(const std::string& pattern, const std::string& name) {
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // uselocale changes the calling thread alone, and the former locale is put back before
  // returning. If C.UTF-8 cannot be had, matching runs in the locale already in force.
  const locale_t before = kUtf8 ? uselocale(kUtf8) : nullptr;
  std::string dotted = name;
  // Only the first dash becomes a dot: PROG-SK is also tried as PROG.SK, so the pattern *.sk
  // matches it.
  if (const size_t dash = dotted.find('-'); dash != std::string::npos) dotted[dash] = '.';
  const bool hit = fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0 ||
                   fnmatch(pattern.c_str(), dotted.c_str(), FNM_CASEFOLD) == 0;
  if (before) uselocale(before);
  return hit;
}

}  // namespace skdisk
