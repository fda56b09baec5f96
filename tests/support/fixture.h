// Set-up the tests share: a temporary directory of their own, drive maps over
// it, the test machine booted as the tools run, whole-file reads and writes,
// TX.ENV as a record, and a frontend that notes the messages of row 19.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/display/test_frontend.h"
#include "toolkit/env.h"

namespace test {

// A fresh directory under the temporary directory, made for this process
// alone (tests of several builds may run at once), removed with all it holds,
// read-only parts too, when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "suite-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Parses a drive map text ("A=/some/dir B=fd:") and makes it the machine's:
// ASSERT_TRUE(test::use_drives(...)) stops a set-up on a bad text.
::testing::AssertionResult use_drives(const std::string& text);

// The test machine as the tools find it under TX5: 20 lines and the
// toolkit's function keys.
pc98::TestFrontend& boot_tools();

// s in single quotes for the host shell, its own quotes escaped.
std::string shell_quoted(std::string_view s);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view text);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, std::span<const uint8_t> bytes);

// TX.ENV at p as its record; a file of another size fails the test.
void write_env(const std::filesystem::path& p, const EnvRecord& r);
EnvRecord read_env(const std::filesystem::path& p);

// Keeps row 19 (up to the " 了解 " marker, trailing blanks removed) at each
// beep: the messages shown, in order.
class MessageLog : public pc98::TestFrontend {
 public:
  std::optional<pc98::KeyCode> read_key(bool wait) override;
  void bell() override;

  std::vector<std::string> messages;
  // Called with the number of keys still queued before each key is read.
  std::function<void(size_t)> before_key;
};

}  // namespace test
