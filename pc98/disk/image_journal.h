// The journal of a landing: what turns an image's old bytes into its new
// ones, kept beside the image (".NAME.journal") until the change is in the
// image, and the pointer on the image file (an extended attribute) that
// lets every hard link find it.  A journal is applied only to the image
// state it was written against (journal_fits); see docs/landing.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc98 {

std::string journal_path(const std::string& path);

// A run of changed blocks: the new bytes and a hash of each old block.
struct JournalRegion {
  uint64_t offset = 0;
  std::span<const uint8_t> bytes;       // new bytes
  std::span<const uint8_t> old_hashes;  // 8 bytes a block
};

// A parsed journal; its spans point into the bytes it was parsed from.
struct ImageJournal {
  uint64_t old_size = 0, new_size = 0, rest_hash = 0;
  std::vector<JournalRegion> regions;
};

// The journal that turns old_bytes into new_bytes; empty when nothing
// changes.
std::vector<uint8_t> make_journal(std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes);
// Checks a journal's frame; nullopt when it is torn or not a journal.
std::optional<ImageJournal> parse_journal(std::span<const uint8_t> bytes);
// True when current is the image state the journal was written against,
// with none, some or all of its changes made.
bool journal_fits(const ImageJournal& journal, std::span<const uint8_t> current);
// The new state, made from current (which fits the journal).
void apply_journal(const ImageJournal& journal, std::vector<uint8_t>& current);

// The journals an image may have left: the one beside its name (real, the
// resolved path) and the one its pointer names (written through another
// name).  image_fd may be -1 (no file).
std::vector<std::string> journal_candidates(int image_fd, const std::string& real);
// A journal's bytes; false when it cannot be read (it is then left alone:
// what cannot be weighed is neither applied nor dropped).
bool read_journal_file(const std::string& path, std::vector<uint8_t>* bytes);
// The pointer from an image file to its pending journal.  Setting it may
// fail where the file system keeps no user attributes: the journal beside
// the name still serves that name.
void mark_journal(int image_fd, const std::string& journal);
void unmark_journal(int image_fd);
bool journal_marked(const std::string& image);

}  // namespace pc98
