/*
 * Answers identity questions about DOS paths by mapping them to host paths and asking the host,
 * and walks a directory tree depth first, handing the directories found to a visitor.
 */
#include "pc98/dos/dos_identity.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "pc98/dos/dos.h"
#include "pc98/dos/hostfs.h"

namespace pc98 {

// Device and inode are compared after following links, so a link and its target count as the same
// file. A path that does not resolve gives false, even against itself.
bool dos_same_file(const char* dos_path_a, const char* dos_path_b) {
  std::string a, b;
  if (dos_host_path(dos_path_a, false, &a) != 0 || dos_host_path(dos_path_b, false, &b) != 0) return false;
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool dos_is_link(const char* dos_path) {
  std::string host;
  if (dos_host_path(dos_path, false, &host) != 0) return false;
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target.
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

void walk(const std::string& root, const std::string& host_dir, const std::string& dos_dir,
          const DirectoryVisitor& visit) {
  std::vector<hostfs::Entry> entries;
  if (hostfs::list_directory(root, host_dir, &entries) != 0) return;
  for (const auto& e : entries) {
    if (!e.is_dir()) continue;
    const std::string host = host_dir + "/" + e.host;
    struct stat st {};
    const bool link = lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // The attribute as find first reports it for a directory.
    uint8_t attribute = dos_attr::kDirectory;
    // A stored attribute overrides the leading-dot rule: a dot directory whose stored bits lack
    // hidden is not reported as hidden.
    if (auto x = hostfs::read_attrib_xattr(host)) {
      attribute |= static_cast<uint8_t>(*x & dos_attr::kStored);
    } else if (e.host[0] == '.') {
      attribute |= dos_attr::kHidden;
    }
    const std::string dos_path = dos_dir + e.dos;
    // The visitor sees a directory before its contents; answering false skips that subtree but not
    // its siblings. Links are reported but never entered.
    if (visit(dos_path, e.dos, attribute, link) && !link) walk(root, host, dos_path + "\\", visit);
  }
}

}  // namespace

// dos_directory needs a drive and must end in a backslash, since entry names are appended
// directly: "A:\DIR\" gives "A:\DIR\SUB". Its first three characters name the drive's root.
int dos_walk_directories(const char* dos_directory, const DirectoryVisitor& visit) {
  std::string dir = dos_directory;
  if (dir.size() < 3 || dir[1] != ':') return dos_err::kPathNotFound;
  std::string root, host;
  if (int r = dos_host_path(dir.substr(0, 3).c_str(), false, &root)) return r;
  if (int r = dos_host_path(dir.c_str(), false, &host)) return r;
  auto real_root = hostfs::real_path(root);
  if (!real_root) return dos_err::kPathNotFound;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_err::kPathNotFound;
  walk(*real_root, host, dir, visit);
  return 0;
}

}  // namespace pc98
