// A machine whose drives are fresh host directories: A: and B: directories,
// C: an empty floppy drive.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos.h"
#include "tests/support/files.h"

// Gives each test a temporary host directory with "a" and "b" in it, and boots a machine on them.
// SetUp installs the drive map before booting, so the machine starts with these drives. The
// critical error handler is cleared both before and after a test, so none carries over to the
// next. The host helpers take paths relative to base and bypass DOS.
class DosDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    std::filesystem::create_directories(base / "a");
    std::filesystem::create_directories(base / "b");
    std::string error;
    auto map = pc98::parse_drive_map("A=" + a() + " B=" + b() + " C=fd:", &error);
    ASSERT_TRUE(map) << error;
    pc98::set_drive_map(*map);
    fe = &pc98::boot_for_test();
    pc98::set_critical_error_handler(nullptr);
  }
  void TearDown() override { pc98::set_critical_error_handler(nullptr); }

  std::string a() const { return (base / "a").string(); }
  std::string b() const { return (base / "b").string(); }
  std::string host(const std::string& rel) const { return (base / rel).string(); }

  void write_host(const std::string& rel, const std::string& data) {
    std::filesystem::create_directories((base / rel).parent_path());
    test::write_file(base / rel, data);
  }
  std::string read_host(const std::string& rel) { return test::read_file(base / rel); }
  bool host_exists(const std::string& rel) {
    struct stat st {};
    // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
    return lstat((base / rel).c_str(), &st) == 0;
  }

  test::TempDir temp{"dos-test"};
  std::filesystem::path base;
  pc98::TestFrontend* fe = nullptr;
};
