/*
 * Turns a text of blank-separated LETTER=PATH entries into the list of drives and looks them up by
 * letter or unit number. The current map is set whole through set_drive_map. An image can also be
 * added to the PC98_DRIVES text, which is parsed, changed, written out and parsed again before it
 * is stored.
 */
#include "pc98/core/drive_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace pc98 {

namespace {
DriveMap g_map;
}

const DriveMapEntry* DriveMap::find(char letter) const {
  // The letter serves as an index, which works because the parser admits drives only from A
  // without gaps; 'c' gives entry 2.
  int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= static_cast<int>(drives.size())) return nullptr;
  return &drives[static_cast<size_t>(index)];
}

const DriveMapEntry* DriveMap::find_unit(uint8_t da_ua) const {
  for (const auto& d : drives)
    if (d.da_ua == da_ua) return &d;
  return nullptr;
}

std::optional<DriveMap> parse_drive_map(const std::string& text, std::string* error) {
  DriveMap map;
  std::istringstream words(text);
  std::string word;
  // The two kinds are numbered apart: "A=/x B=fd: C=/y" gets units 0x80, 0x90 and 0x81.
  uint8_t next_dos = 0x80, next_floppy = 0x90;
  // Captures word by reference, so the message quotes the entry being read at that moment.
  auto fail = [&](const std::string& why) -> std::optional<DriveMap> {
    if (error) *error = "PC98_DRIVES: bad entry \"" + word + "\": " + why;
    return std::nullopt;
  };
  while (words >> word) {
    if (word.size() < 2 || word[1] != '=' || !std::isalpha(static_cast<unsigned char>(word[0])))
      return fail("expected LETTER=PATH, LETTER=fd:IMAGE or LETTER=fd:");
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    char expected = static_cast<char>('A' + map.drives.size());
    if (letter != expected)
      return fail(std::string("drive letters must run from A: without gaps; expected ") + expected + ":");
    if (map.drives.size() >= 26) return fail("more than 26 drives");
    std::string value = word.substr(2);
    DriveMapEntry entry;
    entry.letter = letter;
    if (value.rfind("fd:", 0) == 0) {
      if (next_floppy > 0x93) return fail("at most four floppy drives");
      entry.kind = DriveMapEntry::Kind::kFloppy;
      entry.host_path = value.substr(3);
      entry.da_ua = next_floppy++;
    } else {
      if (value.empty()) return fail("empty directory path");
      if (next_dos > 0x8F) return fail("at most sixteen directory drives");
      entry.kind = DriveMapEntry::Kind::kDirectory;
      entry.host_path = value;
      entry.da_ua = next_dos++;
    }
    map.drives.push_back(std::move(entry));
  }
  if (map.drives.empty()) {
    word = text;
    return fail("no drives");
  }
  return map;
}

// Answers the letter of the drive that got the image, or 0 on failure. The error pointer must not
// be null here.
char insert_image_before_boot(const std::string& path, std::string* error) {
  struct stat st {};
  char real[PATH_MAX];
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !realpath(path.c_str(), real)) {
    *error = "no image file: " + path;
    return 0;
  }
  const std::string image = real;
  // Blanks separate the entries, so a path holding one would be read back as two.
  if (image.find_first_of(" \t\n") != std::string::npos) {
    *error = "an image path with blanks cannot go into the drive map: " + image;
    return 0;
  }
  std::string text;
  if (const char* drives = std::getenv("PC98_DRIVES"); drives && *drives) {
    text = drives;
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || std::string(cwd).find_first_of(" \t\n") != std::string::npos) {
      *error = "the current directory cannot go into the drive map";
      return 0;
    }
    text = std::string("A=") + cwd;
  }
  auto map = parse_drive_map(text, error);
  if (!map) return 0;
  // Points into the drives vector, which grows only when no slot was found, so the pointer stays
  // good to the end.
  DriveMapEntry* slot = nullptr;
  for (auto& d : map->drives)
    if (d.kind == DriveMapEntry::Kind::kFloppy && d.host_path.empty()) {
      slot = &d;
      break;
    }
  if (slot) {
    slot->host_path = image;
  } else {
    // No unit number is set, since only the text built from this entry is kept.
    DriveMapEntry entry;
    entry.letter = static_cast<char>('A' + map->drives.size());
    entry.kind = DriveMapEntry::Kind::kFloppy;
    entry.host_path = image;
    map->drives.push_back(entry);
  }
  std::string out;
  for (const auto& d : map->drives) {
    if (!out.empty()) out += ' ';
    out += std::string(1, d.letter) + "=" + (d.kind == DriveMapEntry::Kind::kFloppy ? "fd:" : "") + d.host_path;
  }
  // Parsing the result applies the drive limits to the added entry, before the environment is
  // changed.
  if (!parse_drive_map(out, error)) return 0;  // one floppy drive too many
  // Only the environment changes; the map in g_map stays as it is.
  setenv("PC98_DRIVES", out.c_str(), 1);
  return slot ? slot->letter : map->drives.back().letter;
}

const DriveMap& drive_map() { return g_map; }
void set_drive_map(DriveMap map) { g_map = std::move(map); }

}  // namespace pc98
