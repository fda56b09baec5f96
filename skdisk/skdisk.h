// skdisk: SK floppy images from the shell.  Run parses the command line and
// hands it to its verb (info, ls, cat, get, put, rm, ren, attrib, label, cp,
// mkfs, fsck, convert, extract, catalog, search); main only hands over the
// arguments.  Messages go to err in UTF-8, results to out; nothing ever
// waits for a key.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace skdisk {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the verb could not be done; fsck: problems found
inline constexpr int kExitUsage = 2;   // bad command line

// args: the words after the program name; out_is_utf8_terminal: out is a
// terminal whose locale's character set is UTF-8 (cat writes UTF-8 there).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool out_is_utf8_terminal = false);

// The help text of --help.
const char* help_text();

}  // namespace skdisk
