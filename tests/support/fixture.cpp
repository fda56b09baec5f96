/*
 * Sets up the shared test machine and converts TX.ENV records to and from raw bytes, through the
 * whole-file helpers.
 */
#include "tests/support/fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace test {

namespace fs = std::filesystem;

::testing::AssertionResult use_drives(const std::string& text) {
  std::string error;
  auto map = pc98::parse_drive_map(text, &error);
  if (!map) return ::testing::AssertionFailure() << error;
  pc98::set_drive_map(*map);
  return ::testing::AssertionSuccess();
}

pc98::TestFrontend& boot_tools() {
  pc98::TestFrontend& fe = pc98::boot_for_test();
  scr_set_crt_mode(1);
  fkey_install();
  return fe;
}

std::string shell_quoted(std::string_view s) {
  std::string q = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void write_env(const fs::path& p, const EnvRecord& r) {
  write_bytes(p, std::span(reinterpret_cast<const uint8_t*>(&r), sizeof r));
}

EnvRecord read_env(const fs::path& p) {
  EnvRecord r{};
  const std::vector<uint8_t> bytes = read_bytes(p);
  EXPECT_EQ(bytes.size(), sizeof r) << p;
  // The smaller size bounds the copy: a short file leaves the rest of r zero, and a long one
  // cannot run past its end.
  std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof r), reinterpret_cast<uint8_t*>(&r));
  return r;
}

}  // namespace test
