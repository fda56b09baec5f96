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

// Which file a journal was written for: its device and inode.  A copy of
// the image (cp -a, rsync -X, tar --xattrs) takes the pointer along but not
// the identity.  Zero: not known (a journal of an earlier version).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(int fd);

// A parsed journal; its spans point into the bytes it was parsed from.
struct ImageJournal {
  uint64_t old_size = 0, new_size = 0, rest_hash = 0;
  FileIdentity written_for;
  std::vector<JournalRegion> regions;
};

// The journal that turns old_bytes into new_bytes in the file image;
// empty when nothing changes.
std::vector<uint8_t> make_journal(std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                                  FileIdentity image = {});
// Checks a journal's frame; nullopt when it is torn or not a journal.
std::optional<ImageJournal> parse_journal(std::span<const uint8_t> bytes);
// True when current is the image state the journal was written against,
// with none, some or all of its changes made, or that state cut short or
// grown by zeros (a power cut after the file system committed a new length
// but not the data).
bool journal_fits(const ImageJournal& journal, std::span<const uint8_t> current);
// The new state, made from current (which fits the journal).
void apply_journal(const ImageJournal& journal, std::vector<uint8_t>& current);

// True when the journal was written for the file identity names (or does
// not say which file it was written for).
bool journal_written_for(const ImageJournal& journal, FileIdentity identity);

// The journals an image may have left: the one beside its name (real, the
// resolved path) and the one its pointer names (written through another
// name, or copied along with the file).  image_fd may be -1 (no file).
struct JournalCandidate {
  std::string path;
  bool beside_name = false;
};
std::vector<JournalCandidate> journal_candidates(int image_fd, const std::string& real);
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
