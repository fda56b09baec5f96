// What the DOS calls do not tell, or tell only slowly: whether two DOS
// paths are one host file (two drive letters may map one directory),
// whether an entry is a link, a walk over every directory below a DOS
// directory with one host listing per directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc98 {

// Both paths exist and name the same host file.
bool dos_same_file(const char* dos_path_a, const char* dos_path_b);
// The entry is a symbolic link on the host.
bool dos_is_link(const char* dos_path);

// Called for each directory found: its DOS path ("A:\DIR\SUB"), its DOS
// name, the attribute find first would report (10h plus read-only, hidden,
// system) and whether it is a link.  Answers whether to walk into it; a
// link is never walked into.
using DirectoryVisitor =
    std::function<bool(const std::string& dos_path, const std::string& name, uint8_t attribute, bool is_link)>;
// Depth first, in DOS listing order, below dos_directory (ending in a
// backslash).  0, or a DOS error code when the directory cannot be read;
// a subdirectory that cannot be read just has no children.
int dos_walk_directories(const char* dos_directory, const DirectoryVisitor& visit);

}  // namespace pc98
