#include "pc98/dos/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/core/suite_files.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_state.h"
#include "pc98/dos/hostfs.h"
#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

extern char** environ;

namespace pc98 {

namespace {

bool executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string dirname_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory of the running program: where the suite programs lie.
std::string suite_directory() {
  const std::string& argv0 = machine().program_path();
  if (argv0.find('/') != std::string::npos) {
    if (auto real = hostfs::real_path(argv0)) return dirname_of(*real);
  }
  if (auto self = hostfs::real_path("/proc/self/exe")) return dirname_of(*self);
  return ".";
}

// The last component of a DOS path and whether there was a directory part.
std::string last_component(const std::string& sjis, bool* has_dir) {
  size_t start = 0;
  *has_dir = false;
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(sjis[i]);
    if (sjis::is_lead(c)) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') {
      start = i + 1;
      *has_dir = true;
    }
  }
  return sjis.substr(start);
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string strip_extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string to_host_text(const std::string& sjis) {
  auto u = sjis_to_utf8_strict(sjis);
  return u ? *u : sjis;
}

// The host directory of the DOS default drive's current directory.
std::string dos_working_directory() {
  char cd[80];
  std::string path = std::string(1, static_cast<char>('A' + dos_get_default_drive())) + ":\\";
  if (dos_get_current_dir(0, cd, sizeof cd) == 0) path += cd;
  std::string host;
  if (dos_host_path(path.c_str(), false, &host) != 0) return {};
  return host;
}

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Whether the programs we start get a real terminal (not in headless runs
// and unit tests).
bool has_terminal() {
  const char* headless = std::getenv("PC98_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return false;
  if (dynamic_cast<TestFrontend*>(&machine().frontend())) return false;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The drive map with absolute paths, for children whose host directory is
// another (a program started from the shell reads it from there); "" when
// a path cannot be written into the map.
std::string absolute_drive_map() {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return {};
  std::string map;
  for (const auto& d : drive_map().drives) {
    std::string path = d.host_path;
    if (!path.empty() && path[0] != '/') path = std::string(cwd) + "/" + path;
    if (path.find_first_of(" \t\n") != std::string::npos) return {};
    if (!map.empty()) map += ' ';
    map += std::string(1, d.letter) + "=";
    if (d.kind == DriveMapEntry::Kind::kFloppy)
      map += d.host_path.empty() ? "fd:" : "fd:" + path;
    else
      map += path;
  }
  return map;
}

// fork + exec; the child's stdin is /dev/null and its output goes to
// out_fd when given.  Answers the exit status, or -1 when it did not start.
int run_child(const std::string& program, std::vector<std::string> words, const std::string& cwd, int out_fd,
              bool null_stdin, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const std::string drives = absolute_drive_map();
  share_machine_state();  // else the child starts a machine of its own
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // As system(3) does: CTRL+C and CTRL+\ typed while the child has the
  // terminal are the child's, and must not end this program.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {}
    if (null_stdin) {
      int n = open("/dev/null", O_RDONLY);
      if (n >= 0) dup2(n, STDIN_FILENO);
    }
    if (out_fd >= 0) {
      dup2(out_fd, STDOUT_FILENO);
      dup2(out_fd, STDERR_FILENO);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!drives.empty()) setenv("PC98_DRIVES", drives.c_str(), 1);
    auto argv = argv_of(words);
    execv(program.c_str(), argv.data());
    int e = errno;
    if (write(report[1], &e, sizeof e) < 0) {}
    _exit(127);
  }
  close(report[1]);
  int e = 0;
  ssize_t n;
  do n = read(report[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  hostfs::forget_listings();  // the child may have changed any directory
  if (n == static_cast<ssize_t>(sizeof e)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A shell that reads POSIX quoting; other shells get commands through
// /bin/sh so that quoted names keep their meaning.
bool posix_shell(const std::string& shell) {
  std::string base = shell.substr(shell.rfind('/') + 1);
  for (const char* s : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "busybox", "yash"})
    if (base == s) return true;
  return false;
}

std::string interpreter(bool for_command) {
  const char* shell = std::getenv("SHELL");
  if (shell && shell[0] == '/' && executable_file(shell) && (!for_command || posix_shell(shell))) return shell;
  return "/bin/sh";
}

// A start-up file that teaches an interactive shell the ways back the shell
// message names: EXIT typed in capitals, and f･10 (which sends ESC [21~ on
// the host terminal) typing it.  Removed when the shell has ended.
class ShellRc {
 public:
  ShellRc(const std::string& shell, std::vector<std::string>* words,
          std::vector<std::pair<std::string, std::string>>* env) {
    std::string base = shell.substr(shell.rfind('/') + 1);
    bool bash = base == "bash";
    if (!bash && !posix_shell(shell)) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pc98-shrc-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    path_ = pattern;
    std::string text;
    if (bash) {
      text =
          "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n"
          "alias EXIT=exit\n"
          "bind '\"\\e[21~\":\"EXIT\\n\"' 2>/dev/null\n";
      words->insert(words->end(), {"--rcfile", path_, "-i"});
    } else {
      const char* user_env = std::getenv("ENV");
      if (user_env && *user_env) text = ". " + shell_quote(user_env) + "\n";
      text += "alias EXIT=exit\n";
      env->emplace_back("ENV", path_);
      words->push_back("-i");
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {}
    close(fd);
  }
  ~ShellRc() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  ShellRc(const ShellRc&) = delete;
  ShellRc& operator=(const ShellRc&) = delete;

 private:
  std::string path_;
};

int exec_from(const std::string& host, bool suite, std::vector<std::string> words, int mode, int* exit_code) {
  Frontend& fe = machine().frontend();
  bool terminal = has_terminal();
  if (mode == kExecOverlay) {
    // The new program takes this process over; the terminal goes back to
    // its normal mode so that the new program finds it as at a start.
    fe.present();
    if (terminal || !suite) fe.suspend();
    auto argv = argv_of(words);
    // The new program reads the drives from the environment, as a child
    // does; the notes this run leaves for its end are said now, since its
    // end never comes.
    const char* old_drives = std::getenv("PC98_DRIVES");
    const std::optional<std::string> kept_drives = old_drives ? std::optional<std::string>(old_drives) : std::nullopt;
    if (const std::string drives = absolute_drive_map(); !drives.empty()) setenv("PC98_DRIVES", drives.c_str(), 1);
    print_exit_notes();
    share_machine_state();
    std::fflush(nullptr);
    execv(host.c_str(), argv.data());
    if (kept_drives)
      setenv("PC98_DRIVES", kept_drives->c_str(), 1);
    else
      unsetenv("PC98_DRIVES");
    if (terminal || !suite) fe.resume();
    return errno == ENOENT ? dos_err::kFileNotFound : dos_err::kAccessDenied;
  }
  fe.present();
  if (!suite) fe.suspend();
  // A suite child finds the DOS current directories in the shared state and
  // keeps the host directory, against which relative drive paths were read.
  int status =
      run_child(host, std::move(words), suite ? std::string() : dos_working_directory(), -1, !suite && !terminal);
  if (!suite) fe.resume();
  if (status < 0) return dos_err::kFileNotFound;
  if (exit_code) *exit_code = status;
  return 0;
}

}  // namespace

std::string exec_resolve(const char* program, bool* suite) {
  if (suite) *suite = false;
  if (!program || !*program) return {};
  std::string dos(program);
  bool has_dir = false;
  std::string name = last_component(dos, &has_dir);
  if (name.empty()) return {};

  // A suite program beside the running one.
  std::string suite_name = lower_ascii(strip_extension(name));
  if (suite_name.find('/') == std::string::npos && !suite_name.empty() && suite_name != "." && suite_name != "..") {
    std::string candidate = suite_directory() + "/" + suite_name;
    if (executable_file(candidate)) {
      if (suite) *suite = true;
      return candidate;
    }
  }
  // A DOS path, or a name in the DOS current directory.
  std::string host;
  if (dos_host_path(program, false, &host) == 0 && executable_file(host)) return host;
  if (has_dir) return {};
  // The host PATH: the name as given, in lower case, and without a DOS
  // program extension.
  std::string utf8 = to_host_text(name);
  if (utf8.find('/') != std::string::npos) return {};
  std::vector<std::string> tries = {utf8, lower_ascii(utf8)};
  std::string ext = lower_ascii(name.substr(strip_extension(name).size()));
  if (ext == ".exe" || ext == ".com" || ext == ".bat")
    tries.push_back(lower_ascii(to_host_text(strip_extension(name))));
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const auto& t : tries) {
    size_t pos = 0;
    while (pos <= dirs.size()) {
      size_t colon = dirs.find(':', pos);
      if (colon == std::string::npos) colon = dirs.size();
      std::string dir = dirs.substr(pos, colon - pos);
      if (!dir.empty() && dir[0] == '/') {
        std::string candidate = dir + "/" + t;
        if (executable_file(candidate)) return candidate;
      }
      pos = colon + 1;
    }
  }
  return {};
}

std::vector<std::string> split_command_tail(const char* tail) {
  std::vector<std::string> out;
  if (!tail) return out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (const char* p = tail; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
      continue;
    }
    cur += c;
    in_word = true;
  }
  if (in_word) out.push_back(cur);
  return out;
}

int dos_exec(const char* program, const std::vector<std::string>& args, int mode, int* exit_code) {
  bool suite = false;
  std::string host = exec_resolve(program, &suite);
  if (host.empty()) return dos_err::kFileNotFound;
  std::vector<std::string> words = {host};
  for (const auto& a : args) words.push_back(to_host_text(a));
  return exec_from(host, suite, std::move(words), mode, exit_code);
}

int dos_spawn(const char* program, const char* tail) {
  int code = 0;
  if (dos_exec(program, split_command_tail(tail), kExecWait, &code) != 0) return -1;
  return code;
}

std::string shell_quote(const std::string& utf8) {
  std::string out = "'";
  for (char c : utf8) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool host_console() { return has_terminal(); }

void host_console_write(const char* sjis) {
  std::string text = to_host_text(sjis ? sjis : "");
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int host_console_wait_key() {
  termios saved{}, raw{};
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do n = read(STDIN_FILENO, &c, 1);
  while (n < 0 && errno == EINTR);
  // A key that sends a sequence (arrows, function keys) is one key.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  unsigned char rest[32];
  while (n > 0 && poll(&p, 1, 30) > 0 && read(STDIN_FILENO, rest, sizeof rest) > 0) {}
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n > 0 ? c : -1;
}

int dos_run_shell(const char* command, std::string* captured) {
  bool interactive = !command || !*command;
  std::string shell = interpreter(!interactive);
  std::vector<std::string> words = {shell};
  if (!interactive) {
    words.push_back("-c");
    words.push_back(to_host_text(command));
  }
  std::string cwd = dos_working_directory();
  if (!captured) {
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<ShellRc> rc;
    if (interactive) rc.emplace(shell, &words, &env);
    return run_child(shell, std::move(words), cwd, -1, false, env);
  }
  // Output goes to a scratch file that is read back after the child ended.
  FILE* scratch = std::tmpfile();
  if (!scratch) return -1;
  int status = run_child(shell, std::move(words), cwd, fileno(scratch), true);
  std::rewind(scratch);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, scratch)) > 0) text.append(buf, n);
  std::fclose(scratch);
  *captured = utf8_to_sjis(text, '?');  // for the screen
  return status;
}

namespace {

std::vector<std::string> host_words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// A host program word: a path as it is, a bare name along the host PATH.
std::string host_program(const std::string& word) {
  if (word.find('/') != std::string::npos) return executable_file(word) ? word : std::string();
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = dirs.substr(pos, colon - pos);
    if (!dir.empty() && dir[0] == '/' && executable_file(dir + "/" + word)) return dir + "/" + word;
    pos = colon + 1;
  }
  return {};
}

}  // namespace

namespace {

bool read_host_file(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buf[16384];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes->append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

bool write_host_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// PC98_EDITOR_UTF8=1: the editor sees the file in UTF-8.
bool editor_wants_utf8() {
  const char* v = std::getenv("PC98_EDITOR_UTF8");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

int dos_run_editor(const char* command, const char* dos_path) {
  std::string host;
  if (dos_host_path(dos_path, true, &host) != 0) return -1;
  std::vector<std::string> words = host_words(to_host_text(command ? command : ""));
  std::string program;
  if (!words.empty() && words[0].find('/') != std::string::npos) {
    // A host path names the one program wanted: no other editor stands in.
    program = host_program(words[0]);
    if (program.empty()) return -1;
  } else if (!words.empty()) {
    auto sj = utf8_to_sjis_strict(words[0]);
    program = sj ? exec_resolve(sj->c_str(), nullptr) : std::string();
  }
  for (const char* fallback : {"VISUAL", "EDITOR"}) {
    if (!program.empty()) break;
    const char* value = std::getenv(fallback);
    words = host_words(value ? value : "");
    if (!words.empty()) program = host_program(words[0]);
  }
  if (program.empty()) {
    words = {"vi"};
    program = host_program("vi");
  }
  if (program.empty()) return -1;
  words.push_back(host);

  // In UTF-8 the editor gets the text with every byte accounted for; an
  // unchanged text goes back as it was, time stamp included.
  const bool utf8 = editor_wants_utf8();
  std::string original, handed;
  struct stat before {};
  const bool existed = utf8 && read_host_file(host, &original) && ::stat(host.c_str(), &before) == 0;
  if (existed) {
    handed = sjis_to_utf8_lossless(original);
    if (!write_host_file(host, handed)) return -1;
  }
  const auto put_back = [&] {
    if (!existed) {
      ::unlink(host.c_str());
      return;
    }
    write_host_file(host, original);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, host.c_str(), times, 0);
  };

  Frontend& fe = machine().frontend();
  const bool terminal = has_terminal();
  fe.present();
  fe.suspend();
  int status = -1;
  for (;;) {
    status = run_child(program, words, dos_working_directory(), -1, !terminal);
    if (!utf8) break;
    std::string edited;
    if (!read_host_file(host, &edited)) break;  // not saved (a new file)
    if (existed && edited == handed) {
      put_back();
      break;
    }
    if (auto sjis = utf8_to_sjis_lossless(edited)) {
      write_host_file(host, *sjis);
      break;
    }
    // A character Shift-JIS cannot hold: edit again, or give the edit up.
    if (!terminal) {
      put_back();
      status = kEditTakenBack;
      break;
    }
    host_console_write(
        utf8_to_sjis("\r\nシフトJISで書けない文字があります.  <RET>もう一度編集  <ESC>編集を取り消す\r\n").c_str());
    const int key = host_console_wait_key();
    if (key != '\r' && key != '\n') {
      put_back();
      status = kEditTakenBack;
      break;
    }
  }
  fe.resume();
  return status;
}

}  // namespace pc98
