/*
 * Gives tests a directory of their own, boots the test machine, moves whole files and records
 * on-screen messages. TempDir owns its directory until destruction, and use_drives can map it to a
 * drive letter. The TX.ENV helpers pass the record's raw bytes through write_bytes and read_bytes.
 * A file that cannot be opened reads as empty here, with no error of its own.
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

TempDir::TempDir(std::string_view prefix) {
  std::string name = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs the string's writable buffer; on failure
  // path_ stays empty and the destructor does nothing.
  if (!mkdtemp(name.data())) {
    ADD_FAILURE() << "cannot make a temporary directory " << name;
    return;
  }
  path_ = name;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A directory gets its owner bits before the iterator descends into it. Links are skipped
  // because changing permissions follows them to their target, which may lie outside the tree.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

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
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, std::span<const uint8_t> bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_env(const fs::path& p, const EnvRecord& r) {
  write_bytes(p, std::span(reinterpret_cast<const uint8_t*>(&r), sizeof r));
}

EnvRecord read_env(const fs::path& p) {
  EnvRecord r{};
  const std::vector<uint8_t> bytes = read_bytes(p);
  EXPECT_EQ(bytes.size(), sizeof r) << p;
  // The smaller size bounds the copy: a short file leaves the record's tail zero, a long one
  // cannot overrun it.
  std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof r), reinterpret_cast<uint8_t*>(&r));
  return r;
}

std::optional<pc98::KeyCode> MessageLog::read_key(bool wait) {
  if (before_key && !keys.empty()) before_key(keys.size());
  return TestFrontend::read_key(wait);
}

void MessageLog::bell() {
  TestFrontend::bell();
  std::string row = row_text(kRowMessage, 0, 74);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased and
  // an empty message is kept.
  row.erase(row.find_last_not_of(' ') + 1);
  messages.push_back(row);
}

}  // namespace test
