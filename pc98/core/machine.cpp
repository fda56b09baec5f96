#include "pc98/core/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/core/drive_map.h"
#include "pc98/core/program_info.h"
#include "pc98/core/suite_files.h"
#include "pc98/display/frontends.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos_console.h"
#include "pc98/dos/dos_init.h"
#include "pc98/text/charset.h"

namespace pc98 {

namespace {

constexpr char kMagic[8] = {'P', 'C', '9', '8', 'M', 'S', 'T', 0};
constexpr const char* kStateVariable = "PC98_STATE";

std::unique_ptr<Machine> g_machine;

[[noreturn]] void die(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (g_machine) shutdown_machine();
  std::_Exit(2);
}

bool state_is_usable(const MachineState& s) {
  return std::memcmp(s.magic.data(), kMagic, sizeof kMagic) == 0 && s.layout_version == kLayoutVersion &&
         s.size == sizeof(MachineState);
}

bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

MachineState* map_file(int fd) {
  void* p = mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<MachineState*>(p);
}

// Attach to the state a parent named, when it is alive and of our layout.
MachineState* attach(const char* path) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  MachineState* s = nullptr;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == sizeof(MachineState)) s = map_file(fd);
  close(fd);
  if (s && (!state_is_usable(*s) || !process_alive(s->creator_pid))) {
    munmap(s, sizeof(MachineState));
    s = nullptr;
  }
  return s;
}

std::string new_state_path() {
  // A memory file system where there is one: the state lives only as
  // long as the session, and creating and removing it there costs no disk
  // journal.
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir || access(dir, W_OK) != 0) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/pc98-state-" + std::to_string(getpid());
}

// State files of sessions that were killed before they could remove theirs:
// the process named in the file name is gone.
void remove_stale_state_files(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "pc98-state-";
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (!end || *end != '\0' || pid <= 0 || process_alive(static_cast<int>(pid))) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
  }
  closedir(d);
}

MachineState* create(const std::string& path) {
  remove_stale_state_files(path.substr(0, path.rfind('/')));
  unlink(path.c_str());  // a stale file of a killed session with our pid
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  MachineState* s = nullptr;
  if (ftruncate(fd, sizeof(MachineState)) == 0) s = map_file(fd);
  close(fd);
  if (!s) unlink(path.c_str());
  return s;
}

void at_exit_shutdown() { shutdown_machine(); }

// The arguments arrive in the host's UTF-8 and the programs read them as
// Shift-JIS, like all text inside the system: each argument that converts
// is replaced by its Shift-JIS form (kept for the life of the process).
void arguments_to_sjis(int argc, char** argv) {
  static std::vector<std::string> kept;
  if (!argv) return;
  kept.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 1; i < argc && argv[i] && kept.size() < kept.capacity(); ++i) {
    auto sjis = utf8_to_sjis_strict(argv[i]);
    if (!sjis || *sjis == argv[i]) continue;
    kept.push_back(std::move(*sjis));
    argv[i] = kept.back().data();
  }
}

void load_drive_map() {
  const char* text = std::getenv("PC98_DRIVES");
  if (!text || !*text) {
    char cwd[4096];
    DriveMap map;
    DriveMapEntry a;
    a.letter = 'A';
    a.kind = DriveMapEntry::Kind::kDirectory;
    a.host_path = getcwd(cwd, sizeof cwd) ? cwd : ".";
    a.da_ua = 0x80;
    map.drives.push_back(a);
    set_drive_map(std::move(map));
    return;
  }
  std::string error;
  auto map = parse_drive_map(text, &error);
  if (!map) die(error);
  set_drive_map(std::move(*map));
}

}  // namespace

Machine::~Machine() = default;

void Machine::set_frontend(std::unique_ptr<Frontend> frontend) { frontend_ = std::move(frontend); }

Machine& machine() {
  if (!g_machine) die("pc98: the machine was used before boot()");
  return *g_machine;
}

namespace {
// The fields of a fresh state that are not zero.
void set_fresh_fields(MachineState& s) {
  std::memcpy(s.magic.data(), kMagic, sizeof kMagic);
  s.layout_version = kLayoutVersion;
  s.size = sizeof(MachineState);
  s.text.attr.fill(0xE1);
  s.text.hidden_attr.fill(0xE1);
  s.graphics.display_on = 1;
  s.keyboard.break_check = 1;
  s.crt.lines20 = 0;
}
}  // namespace

void reset_state(MachineState& s) {
  std::memset(&s, 0, sizeof s);
  set_fresh_fields(s);
}

Machine& boot(int argc, char** argv, StateSharing sharing) {
  if (g_machine) return *g_machine;
  answer_version_or_help(argc, argv);
  g_machine.reset(new Machine());
  Machine& m = *g_machine;
  m.program_path_ = argv && argv[0] ? argv[0] : "";
  arguments_to_sjis(argc, argv);
  load_drive_map();

  const char* parent = std::getenv(kStateVariable);
  if (parent && *parent) {
    m.state_ = attach(parent);
    if (m.state_) m.state_path_ = parent;
  }
  if (!m.state_ && sharing == StateSharing::kPrivate) {
    void* p = mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) die(std::string("pc98: cannot map the machine state: ") + std::strerror(errno));
    m.state_ = static_cast<MachineState*>(p);
    m.created_ = true;
  }
  if (!m.state_) {
    m.state_path_ = new_state_path();
    m.state_ = create(m.state_path_);
    if (!m.state_) die("pc98: cannot create the machine state file " + m.state_path_ + ": " + std::strerror(errno));
    m.created_ = true;
    setenv(kStateVariable, m.state_path_.c_str(), 1);
  }
  if (m.created_) {
    // A new state reads as zeros: clearing it would only fault in every
    // page of the graphics planes, which a text program never touches.
    set_fresh_fields(*m.state_);
    m.state_->creator_pid = getpid();
    init_dos_state(m.state_->dos, drive_map());
  }
  m.mapped_bytes_ = sizeof(MachineState);
  std::atexit(at_exit_shutdown);

  std::string error;
  const char* headless = std::getenv("PC98_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0)
    m.frontend_ = make_headless_frontend(m, &error);
  else
    m.frontend_ = make_terminal_frontend(m, &error);
  if (!m.frontend_) die(error);
  return m;
}

TestFrontend& boot_for_test() {
  g_machine.reset(new Machine());
  Machine& m = *g_machine;
  m.owned_state_ = std::make_unique<MachineState>();
  m.state_ = m.owned_state_.get();
  reset_state(*m.state_);
  m.created_ = true;
  init_dos_state(m.state_->dos, drive_map());
  dos_console_reset();
  kbd_reset();
  auto frontend = std::make_unique<TestFrontend>();
  TestFrontend& ref = *frontend;
  m.frontend_ = std::move(frontend);
  return ref;
}

bool share_machine_state() {
  if (!g_machine) return true;
  Machine& m = *g_machine;
  if (!m.state_ || m.owned_state_ || !m.state_path_.empty()) return true;
  const std::string path = new_state_path();
  remove_stale_state_files(path.substr(0, path.rfind('/')));
  unlink(path.c_str());  // a stale file of a killed session with our pid
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The file gets the state as it is now, then is mapped where the private
  // copy was, so that every pointer into the state stays good.
  const auto* bytes = reinterpret_cast<const char*>(m.state_);
  size_t done = 0;
  while (done < sizeof(MachineState)) {
    const ssize_t n = write(fd, bytes + done, sizeof(MachineState) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  void* p = done == sizeof(MachineState)
                ? mmap(m.state_, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0)
                : MAP_FAILED;
  const int e = errno;
  close(fd);
  if (p == MAP_FAILED) {
    unlink(path.c_str());
    errno = e;
    return false;
  }
  m.state_path_ = path;
  setenv(kStateVariable, path.c_str(), 1);
  return true;
}

void shutdown_machine() {
  if (!g_machine) return;
  Machine& m = *g_machine;
  if (m.frontend_) m.frontend_->shutdown();
  print_exit_notes();
  if (m.state_ && !m.owned_state_) {
    // A program that took this process over (an overlay) ends the session
    // its predecessor began, so it removes the state as well.
    const bool owner = m.created_ || m.state_->creator_pid == getpid();
    munmap(m.state_, m.mapped_bytes_);
    if (owner && !m.state_path_.empty()) unlink(m.state_path_.c_str());
    m.state_ = nullptr;
  }
}

}  // namespace pc98
