// The host side of the DOS drives: host names to DOS 8.3 names and back,
// the listing of a host directory as DOS sees it, the extended attributes
// that keep the DOS attribute bits and the volume label.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc98::hostfs {

// Whether s is a valid upper-case 8.3 Shift-JIS name ("NAME.EXT", "NAME").
bool valid_83_name(std::string_view s);
// A name as DOS keeps it: cut to 8 + 3 bytes (never inside a two-byte
// character) and upper-cased; nullopt when it holds a byte DOS forbids.
// Wildcards pass only when allow_wildcards is set.
std::optional<std::string> normalise_83_name(std::string_view s, bool allow_wildcards);

// One entry of a host directory as DOS sees it.
struct Entry {
  std::string host;  // UTF-8 host name
  std::string dos;   // Shift-JIS 8.3 name, upper case
  bool dir = false;
  struct stat st {};  // of the file itself (a link's target), after stat_entry
  bool is_dir() const { return dir; }
};

// The entries of dir in listing order (host name order), each with its DOS
// name: the upper-cased name when valid and not taken, else an alias.  Left
// out: ".", "..", the volume label file, entries that are neither files nor
// directories, symbolic links whose target is not inside root, and links to
// a directory that holds the listed one or a directory its path went
// through (the drive would never end).  root
// and dir are real (symlink-free) absolute paths.  The names of a directory
// are kept while its modification and change times stay (and, for a
// directory changed a moment before, while its entries' names, inodes and
// types stay too); the stat members are left empty (stat_entry fills them).
// -1 with errno on failure.
int list_directory(const std::string& root, const std::string& dir, std::vector<Entry>* entries);
// The entry of dir whose DOS name is dos_name, as list_directory names it,
// looked up in an index kept with the listing.  0 with *e (stat members
// empty), 1 when dir holds no such name, -1 with errno when dir cannot be
// listed.
int find_entry(const std::string& root, const std::string& dir, const std::string& dos_name, Entry* e);
// Fills e->st from the host (following a link); -1 when it is gone.
int stat_entry(const std::string& dir, Entry* e);
// Forgets the kept names: after a change made here or by a child program.
void forget_listings();

// The alias generator on its own (tests): names not valid are given
// NAME~N.EXT aliases unique among taken.
std::string make_alias(const std::string& host_name, const std::vector<std::string>& taken);

// Whether path lies inside root (or is root); both real absolute paths.
bool inside(const std::string& root, const std::string& path);
// realpath(3) as a string; nullopt on failure.
std::optional<std::string> real_path(const std::string& path);

// DOS attribute bits hidden/system/archive of a host file (nullopt when the
// file has none recorded or the filesystem keeps none).
std::optional<uint8_t> read_attrib_xattr(const std::string& path);
// 0 on success, -1 with errno (ENOTSUP when the filesystem keeps none).
int write_attrib_xattr(const std::string& path, uint8_t bits);

// The volume label of a drive root ("" when none); stored in an extended
// attribute of the root, or a hidden file in it where xattrs are missing.
std::string read_volume_label(const std::string& root);
int write_volume_label(const std::string& root, const std::string& label);  // "" removes

inline constexpr const char* kVolumeLabelFile = ".pc98-volume-label";

}  // namespace pc98::hostfs
