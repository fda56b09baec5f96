// --version and --help of the suite's programs.  Both are answered from the
// command line alone, before the machine boots: no state file, no drive map,
// no terminal.
#pragma once

#include <string>

namespace pc98 {

// When the first argument is --version or --help, prints "NAME VERSION" or
// the program's usage on standard output and ends the process with status 0.
// Returns otherwise.
void answer_version_or_help(int argc, char** argv);

// The usage text --help prints for the program of that name (a program not
// known by name gets a generic one).
std::string program_help(const std::string& name);

}  // namespace pc98
