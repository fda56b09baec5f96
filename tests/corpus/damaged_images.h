// A corpus of damaged SK floppy images, made by the suite's own code: one
// good volume with three files, then unreadable sectors and tracks, a cut
// raw dump, containers broken in one place (sector headers overwritten, an
// IMD cut short), a sector stored without data, labels that lie about their
// extents, scrambled cylinders 0 and containers that do not parse.  The
// reading verbs must answer each one with a result and a message, never a
// crash.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corpus {

// The good volume's files: A-01 in sector 01001, BIG-01 in 01002-03122
// (over several tracks), LAST-01 from 03123 on (the last on the floppy).
inline constexpr const char* kSmallFile = "A-01";
inline constexpr const char* kBigFile = "BIG-01";
inline constexpr const char* kLastFile = "LAST-01";

struct DamagedImage {
  std::string name;  // file name in the directory; its extension is the container
  std::string what;  // the damage
};

// Writes the good volume ("good.d88") and every damaged image into dir
// (created when missing); the list of what was written, the good one first.
std::vector<DamagedImage> write_damaged_images(const std::filesystem::path& dir);

}  // namespace corpus
