#include "pc98/dos/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace pc98::hostfs {

namespace {

constexpr const char* kAttribXattr = "user.DOSATTRIB";
constexpr const char* kVolumeXattr = "user.DOSVOLUME";

// A single byte DOS accepts in a file name (upper case already applied).
bool name_byte(uint8_t c, bool allow_wildcards) {
  if (c == '*' || c == '?') return allow_wildcards;
  if (c >= 0xA1 && c <= 0xDF) return true;  // half-width katakana
  if (c < 0x21 || c >= 0x7F) return false;
  if (c >= 'a' && c <= 'z') return false;
  return std::strchr("\"+,./:;<=>[\\]|", c) == nullptr;
}

// The first `limit` bytes of s without cutting a two-byte character.
std::string cut(std::string_view s, size_t limit) { return std::string(s.substr(0, sjis::fit(s, limit))); }

std::string upcase_sjis(std::string_view s) {
  std::string out(s);
  sjis::upcase_ascii(out);
  return out;
}

// Keeps the bytes DOS accepts; the others become '_' (blanks and dots are
// dropped).
std::string sanitise(const std::string& sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(sjis[i]);
    if (sjis::is_lead(c) && i + 1 < sjis.size() && sjis::is_trail(static_cast<uint8_t>(sjis[i + 1]))) {
      out += sjis[i];
      out += sjis[++i];
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c == ' ' || c == '.') continue;
    out += name_byte(c, false) ? static_cast<char>(c) : '_';
  }
  return out;
}

template <typename Taken>
std::string alias_for(const std::string& host_name, Taken taken) {
  std::string sj = utf8_to_sjis(host_name, '_');
  size_t start = sj.find_first_not_of('.');
  sj = start == std::string::npos ? std::string() : sj.substr(start);
  std::string base = sj, ext;
  size_t dot = sj.rfind('.');
  if (dot != std::string::npos) {
    base = sj.substr(0, dot);
    ext = sj.substr(dot + 1);
  }
  base = sanitise(base);
  ext = cut(sanitise(ext), 3);
  if (base.empty()) base = "_";
  for (int n = 1;; ++n) {
    std::string suffix = "~" + std::to_string(n);
    std::string name = cut(base, suffix.size() < 8 ? 8 - suffix.size() : 0) + suffix;
    if (!ext.empty()) name += "." + ext;
    if (!taken(name)) return name;
  }
}

}  // namespace

namespace {

// Checks and splits an upper-case name; false when a byte is not allowed.
bool split_83(std::string_view s, bool allow_wildcards, std::string* base, std::string* ext, bool* has_dot) {
  base->clear();
  ext->clear();
  *has_dot = false;
  std::string* part = base;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis::is_lead(c)) {
      if (i + 1 >= s.size() || !sjis::is_trail(static_cast<uint8_t>(s[i + 1]))) return false;
      *part += s[i];
      *part += s[++i];
      continue;
    }
    if (c == '.') {
      if (*has_dot) return false;
      *has_dot = true;
      part = ext;
      continue;
    }
    if (!name_byte(c, allow_wildcards)) return false;
    *part += static_cast<char>(c);
  }
  return true;
}

}  // namespace

bool valid_83_name(std::string_view s) {
  std::string base, ext;
  bool dot = false;
  if (!split_83(s, false, &base, &ext, &dot)) return false;
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot && ext.empty()) return false;
  return cut(base, 8) == base && cut(ext, 3) == ext;
}

std::optional<std::string> normalise_83_name(std::string_view s, bool allow_wildcards) {
  std::string base, ext;
  bool dot = false;
  if (!split_83(upcase_sjis(s), allow_wildcards, &base, &ext, &dot)) return std::nullopt;
  base = cut(base, 8);
  ext = cut(ext, 3);
  if (base.empty()) return std::nullopt;
  return ext.empty() ? base : base + "." + ext;
}

std::string make_alias(const std::string& host_name, const std::vector<std::string>& taken) {
  return alias_for(host_name,
                   [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); });
}

bool inside(const std::string& root, const std::string& path) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::optional<std::string> real_path(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

namespace {

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> by_dos;  // DOS name -> index in entries
  // The directory had not changed for a while when it was read; until then
  // its entries are compared with the signature before the listing is used.
  bool settled = false;
  uint64_t signature = 0;
};

// A fingerprint of a directory's entries: the name, inode and type of each,
// in the order the host gives them.
constexpr uint64_t kSignatureStart = 14695981039346656037ull;
uint64_t add_to_signature(uint64_t h, const dirent& e) {
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  mix(e.d_name, std::strlen(e.d_name) + 1);
  mix(&e.d_ino, sizeof e.d_ino);
  mix(&e.d_type, sizeof e.d_type);
  return h;
}

// The signature of dir as it is now; nullopt when it cannot be read.
std::optional<uint64_t> signature_of(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  uint64_t h = kSignatureStart;
  while (const dirent* e = readdir(d)) h = add_to_signature(h, *e);
  closedir(d);
  return h;
}

// Directory listings by host path; a few hundred directories at most.
struct ListingCache {
  std::map<std::string, Listing> by_dir;
};
ListingCache& cache() {
  static ListingCache c;
  return c;
}
constexpr size_t kCachedDirectories = 256;
constexpr int64_t kSubSecondSettleNs = 100000000;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a link from dir to the directory target leads back to where the
// path came from: target holds dir itself or one of the directories the
// path passed through.  Such a link would make the drive endless.
bool leads_back(const std::string& root, const std::string& dir, const std::string& target) {
  std::string at = dir;
  for (;;) {
    auto real = real_path(at);
    if (real && inside(target, *real)) return true;
    if (at.size() <= root.size()) return false;
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash < root.size()) return false;
    at.resize(slash);
  }
}

int read_directory(const std::string& root, const std::string& dir, std::vector<Entry>* entries, uint64_t* signature) {
  entries->clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int fd = dirfd(d);
  *signature = kSignatureStart;
  while (dirent* e = readdir(d)) {
    *signature = add_to_signature(*signature, *e);
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == kVolumeLabelFile) continue;
    Entry entry;
    entry.host = name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        // Followed only when the target stays on the drive.
        auto target = real_path(dir + "/" + name);
        if (!target || !inside(root, *target) || stat(target->c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && leads_back(root, dir, *target)) continue;
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    entry.dir = type == DT_DIR;
    entries->push_back(std::move(entry));
  }
  closedir(d);
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.host < b.host; });

  // Valid names keep their upper-case form; a name already in upper case
  // wins a clash, then host name order decides.  The rest get aliases.
  std::set<std::string> taken;
  std::vector<std::optional<std::string>> upper(entries->size());
  std::vector<bool> exact(entries->size(), false);
  for (size_t i = 0; i < entries->size(); ++i) {
    auto sj = utf8_to_sjis_strict((*entries)[i].host);
    if (!sj) continue;
    std::string up = upcase_sjis(*sj);
    if (!valid_83_name(up)) continue;
    exact[i] = up == *sj;
    upper[i] = std::move(up);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < entries->size(); ++i) {
      if (!upper[i] || !(*entries)[i].dos.empty() || (pass == 0) != exact[i]) continue;
      if (taken.insert(*upper[i]).second) (*entries)[i].dos = *upper[i];
    }
  }
  for (auto& entry : *entries) {
    if (!entry.dos.empty()) continue;
    entry.dos = alias_for(entry.host, [&](const std::string& n) { return taken.count(n) != 0; });
    taken.insert(entry.dos);
  }
  return 0;
}

}  // namespace

namespace {

// Whether a change to the directory now could leave its times as they are.
// With sub-second times (both with a fraction) a change a tenth of a second
// after the last one gets later times; with whole seconds (FAT keeps two)
// it may not until two seconds have passed.
bool changed_lately(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  const timespec& last = ns(st.st_mtim) > ns(st.st_ctim) ? st.st_mtim : st.st_ctim;
  if (st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0) return now.tv_sec - last.tv_sec < 2;
  return ns(now) - ns(last) < kSubSecondSettleNs;
}

// The listing of dir, kept while the directory stays as it was.  A
// directory changed in the last moments may change again without a new
// time (timestamps have a coarse grain), so its listing is used only while
// its entries still match the signature.
const Listing* listing_of(const std::string& root, const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return nullptr;
  auto recent = [&st] { return changed_lately(st); };
  auto& c = cache().by_dir;
  std::string key = root + '\0' + dir;  // links are judged against the root
  auto it = c.find(key);
  if (it != c.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
      same_time(it->second.mtime, st.st_mtim) && same_time(it->second.ctime, st.st_ctim)) {
    Listing& kept = it->second;
    if (kept.settled) return &kept;
    if (signature_of(dir) == kept.signature) {
      kept.settled = !recent();
      return &kept;
    }
  }
  std::vector<Entry> entries;
  uint64_t signature = 0;
  if (read_directory(root, dir, &entries, &signature) != 0) return nullptr;
  if (c.size() >= kCachedDirectories) c.clear();
  Listing& l = c[key];
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  l.settled = !recent();
  l.signature = signature;
  l.entries = std::move(entries);
  l.by_dos.clear();
  l.by_dos.reserve(l.entries.size());
  for (size_t i = 0; i < l.entries.size(); ++i) l.by_dos.emplace(l.entries[i].dos, i);
  return &l;
}

}  // namespace

int list_directory(const std::string& root, const std::string& dir, std::vector<Entry>* entries) {
  const Listing* l = listing_of(root, dir);
  if (!l) return -1;
  *entries = l->entries;
  return 0;
}

int find_entry(const std::string& root, const std::string& dir, const std::string& dos_name, Entry* e) {
  const Listing* l = listing_of(root, dir);
  if (!l) return -1;
  auto it = l->by_dos.find(dos_name);
  if (it == l->by_dos.end()) return 1;
  *e = l->entries[it->second];
  return 0;
}

int stat_entry(const std::string& dir, Entry* e) {
  if (stat((dir + "/" + e->host).c_str(), &e->st) != 0) return -1;
  if (S_ISDIR(e->st.st_mode) != e->dir) return -1;  // replaced since it was listed
  return 0;
}

void forget_listings() { cache().by_dir.clear(); }

std::optional<uint8_t> read_attrib_xattr(const std::string& path) {
  char buf[64];
  ssize_t n = getxattr(path.c_str(), kAttribXattr, buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = 0;
  if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return std::nullopt;
  char* end = nullptr;
  unsigned long v = std::strtoul(buf + 2, &end, 16);
  if (end == buf + 2) return std::nullopt;
  return static_cast<uint8_t>(v & 0x27);
}

int write_attrib_xattr(const std::string& path, uint8_t bits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", bits & 0x27);
  return setxattr(path.c_str(), kAttribXattr, buf, std::strlen(buf), 0);
}

std::string read_volume_label(const std::string& root) {
  char buf[64];
  ssize_t n = getxattr(root.c_str(), kVolumeXattr, buf, sizeof buf);
  if (n >= 0) return std::string(buf, static_cast<size_t>(std::min<ssize_t>(n, 11)));
  int fd = open((root + "/" + kVolumeLabelFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  n = read(fd, buf, 11);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int write_volume_label(const std::string& root, const std::string& label) {
  std::string file = root + "/" + kVolumeLabelFile;
  if (label.empty()) {
    if (removexattr(root.c_str(), kVolumeXattr) != 0 && errno != ENODATA && errno != ENOTSUP) return -1;
    if (unlink(file.c_str()) != 0 && errno != ENOENT) return -1;
    return 0;
  }
  if (setxattr(root.c_str(), kVolumeXattr, label.data(), label.size(), 0) == 0) {
    unlink(file.c_str());
    return 0;
  }
  if (errno != ENOTSUP) return -1;
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  bool ok = write(fd, label.data(), label.size()) == static_cast<ssize_t>(label.size());
  ok = close(fd) == 0 && ok;
  return ok ? 0 : -1;
}

}  // namespace pc98::hostfs
