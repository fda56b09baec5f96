// Set-up the tests share: drive maps over a scratch directory, the test
// machine booted as the tools run, TX.ENV as a record; with the scratch
// directory and whole-file helpers (files.h) and the recording frontend.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "pc98/display/test_frontend.h"
#include "tests/support/files.h"
#include "tests/support/recording_frontend.h"
#include "toolkit/env.h"

namespace test {

// Parses a drive map text ("A=/some/dir B=fd:") and makes it the machine's:
// ASSERT_TRUE(test::use_drives(...)) stops a set-up on a bad text.
::testing::AssertionResult use_drives(const std::string& text);

// The test machine as the tools find it under TX5: 20 lines and the
// toolkit's function keys.
pc98::TestFrontend& boot_tools();

// s in single quotes for the host shell, its own quotes escaped.
std::string shell_quoted(std::string_view s);

// TX.ENV at p as its record; a file of another size fails the test.
void write_env(const std::filesystem::path& p, const EnvRecord& r);
EnvRecord read_env(const std::filesystem::path& p);

}  // namespace test
