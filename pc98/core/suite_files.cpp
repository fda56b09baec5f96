/*
 * Locates the suite's shared directory from the running executable's path, afresh on each call,
 * and reads or lists the files there. Callers use Shift-JIS names, which are converted to UTF-8
 * for the host and back. Separately, notes for the user gather in one process-wide list until they
 * are printed to standard error and dropped, so printing twice repeats nothing.
 */
#include "pc98/core/suite_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pc98/core/host_file.h"
#include "pc98/dos/hostfs.h"
#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace pc98 {

namespace {

namespace fs = std::filesystem;

// At namespace scope: built before boot registers the shutdown at exit, so
// it is still alive when the shutdown prints it.
std::vector<std::string> g_exit_notes;

std::vector<std::string>& exit_notes() { return g_exit_notes; }

bool directory_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool plain_name(std::string_view name) {
  // The explicit length 4 keeps the NUL in the set; taken as a C string, the literal would end
  // before it.
  constexpr std::string_view kSeparators("/\\:\0", 4);
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparators) == std::string_view::npos;
}

}  // namespace

std::string share_dir_of_executable(const std::string& exe_path) {
  if (exe_path.empty()) return {};
  // /opt/x/bin/tool loses the file name, then bin, and becomes /opt/x/share.
  fs::path share = fs::path(exe_path).lexically_normal().parent_path().parent_path() / "share";
  if (directory_exists(share / "typrex5")) return (share / "typrex5").string() + "/";
  if (directory_exists(share)) return share.string() + "/";
  return {};
}

std::string suite_share_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return share_dir_of_executable(exe.string());
}

bool read_share_file(std::string_view name, std::vector<uint8_t>* bytes) {
  if (!plain_name(name)) return false;
  std::string dir = suite_share_dir();
  if (dir.empty()) return false;
  auto utf8 = pc98::sjis_to_utf8_strict(name);
  if (!utf8) return false;
  // One read of the whole file: a code table through a stream iterator
  // cost a small put a tenth of its time.
  std::string whole;
  if (!read_host_file(dir + *utf8, &whole)) return false;
  // Reached only after a full read, so on every false return the caller's bytes are unchanged.
  bytes->assign(whole.begin(), whole.end());
  return true;
}

std::vector<std::string> share_file_names() {
  std::vector<std::string> names;
  std::string dir = suite_share_dir();
  if (dir.empty()) return names;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty list instead of an exception.
  // Names come in directory order, unsorted.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    auto sjis = pc98::utf8_to_sjis_strict(e.path().filename().string());
    if (!sjis) continue;
    std::string upper = *sjis;
    sjis::upcase_ascii(upper);
    // Both the test and the result use the upper-case form: code.tbl is listed as CODE.TBL.
    if (hostfs::valid_83_name(upper)) names.push_back(upper);
  }
  return names;
}

std::string user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/typrex5";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/typrex5";
  return {};
}

void note_at_exit(const char* sjis, const std::string& host_path) {
  if (!sjis || !*sjis) return;
  auto utf8 = pc98::sjis_to_utf8_strict(sjis);
  // Text that does not convert strictly is kept as its raw bytes rather than lost.
  std::string line = utf8 ? *utf8 : std::string(sjis);
  if (!host_path.empty()) line += " (" + host_path + ")";
  exit_notes().push_back(line);
}

void print_exit_notes() {
  for (const auto& note : exit_notes()) std::fprintf(stderr, "%s\n", note.c_str());
  if (!exit_notes().empty()) std::fflush(stderr);
  exit_notes().clear();
}

}  // namespace pc98
