// Running another program of the suite from TX5 and waiting for it.
#pragma once

#include <string>
#include <vector>

// Runs program with args and waits: its exit code, or -1 when it could not
// be started.  A child reads cylinder 0 into the shared image, where TX5
// keeps the list's floppy, and the converters select graphics page 1: the
// image is put back and page 0 selected again afterwards.
int run_child_program(const char* program, const std::vector<std::string>& args);
