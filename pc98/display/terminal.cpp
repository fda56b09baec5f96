// The terminal frontend: raw mode, alternate screen, the diffed display,
// the key decoder, and giving the terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc98/core/machine.h"
#include "pc98/display/display.h"
#include "pc98/display/frontends.h"
#include "pc98/display/terminal_caps.h"
#include "pc98/display/terminal_probe.h"
#include "pc98/display/terminal_writer.h"
#include "pc98/keyboard/keymap.h"
#include "pc98/keyboard/terminal_keys.h"

namespace pc98 {

namespace {

static_assert(sizeof(termios) <= kSavedTtyBytes, "the saved terminal mode must fit the shared state");

constexpr int kKittyFlags = 1 | 2 | 4 | 8 | 16;  // disambiguate, events, alternates, all keys, text
constexpr int kEscWaitMs = 60;                   // a lone ESC when nothing follows this soon
constexpr int kQueryWaitMs = 200;                // all start-up answers, from a terminal that gives them

// What the signal handlers need, set up before they are installed.
struct RestoreForSignals {
  volatile sig_atomic_t armed = 0;
  termios normal{};
  char sequence[64] = {};
  size_t length = 0;
};
RestoreForSignals g_restore;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
int g_wake_pipe[2] = {-1, -1};

void restore_now() {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  ssize_t ignored = write(STDOUT_FILENO, g_restore.sequence, g_restore.length);
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.normal);
}

// Stopped from outside (the terminal's ISIG is off, so never by a key): the
// shell gets the terminal in its normal mode; SIGCONT takes it back.
void on_stop_signal(int) {
  int saved_errno = errno;
  if (g_restore.armed) {
    ssize_t ignored = write(STDOUT_FILENO, g_restore.sequence, g_restore.length);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.normal);
  }
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  errno = saved_errno;
}

void on_fatal_signal(int sig) {
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void wake() {
  if (g_wake_pipe[1] >= 0) {
    char b = 0;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
  }
}
void on_winch(int) {
  g_resized = 1;
  wake();
}
void on_cont(int) {
  g_continued = 1;
  wake();
}

void install_handlers(bool restoring) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  if (restoring) {
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
      sigaction(sig, &sa, nullptr);
  }
  sa.sa_flags = SA_RESTART;
  if (restoring) {
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &sa, nullptr);
  }
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_cont;
  sigaction(SIGCONT, &sa, nullptr);
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// <chrono> does not build with the Shift-JIS execution character set.
int64_t monotonic_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

termios raw_mode_of(const termios& normal) {
  termios raw = normal;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(Machine& machine, ColourDepth depth, LineDrawing line_drawing)
      : machine_(machine), depth_(depth), line_drawing_(std::move(line_drawing)), writer_(depth) {}
  ~TerminalFrontend() override { shutdown(); }

  bool start(std::string* error);

  void present() override;
  std::optional<KeyCode> read_key(bool wait) override;
  uint8_t shift_state() override {
    pump(0);
    return decoder_.held();
  }
  void wait_for_input(int timeout_ms) override {
    // A half-read escape sequence is finished after its own short wait.
    if (!pump(decoder_.pending() ? kEscWaitMs : timeout_ms)) {
      shutdown();
      std::fprintf(stderr, "pc98: the terminal is gone\n");
      std::exit(2);
    }
  }
  void flush_keys() override {
    pump(0);
    ds().typeahead_count = 0;
  }
  void bell() override { write_all("\a"); }
  void suspend() override;
  void resume() override;
  void shutdown() override;

 private:
  DisplayState& ds() { return machine_.state().display; }
  void enter_screen();
  std::string leave_sequence() const;
  void arm_restore();
  void query_terminal();
  void use_ambiguous_width(AmbiguousWidth width, bool line_drawing_narrow);
  void update_size();
  void handle_signals();
  // Reads what input there is, waiting up to timeout_ms (-1: until some).
  // False when the terminal is gone.
  bool pump(int timeout_ms);
  void take(const std::vector<KeyEvent>& events);
  std::optional<KeyCode> pop_key();
  // The terminal is ours and too small for the screen: nothing is visible.
  bool screen_hidden() const {
    return !suspended_ && (width_ < kTextColumns || height_ < (machine_.state().crt.lines20 ? 20 : 25));
  }

  Machine& machine_;
  ColourDepth depth_;
  LineDrawing line_drawing_;
  AmbiguousWidth ambiguous_ = AmbiguousWidth::kNarrow;
  bool line_drawing_used_ = false;
  TerminalWriter writer_;
  KeyDecoder decoder_;
  termios normal_{}, raw_{};
  bool owns_setup_ = false;  // this process set the terminal up and gives it back
  bool active_ = false;      // the terminal is in our mode now
  bool suspended_ = false;
  int saved_holder_ = 0;
  int kitty_flags_ = 0;
  int width_ = 80, height_ = 25;
  bool too_small_shown_ = false;
  int64_t last_input_ms_ = 0;
};

void TerminalFrontend::update_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    width_ = ws.ws_col;
    height_ = ws.ws_row;
  }
}

std::string TerminalFrontend::leave_sequence() const {
  std::string s;
  if (kitty_flags_) s += "\x1b[<u";
  // A draw cut short by a signal may have left the line-drawing set on.
  if (line_drawing_used_) s += line_drawing_.leave;
  s += "\x1b[0m\x1b[?25h\x1b[?1049l";
  return s;
}

void TerminalFrontend::arm_restore() {
  std::string seq = leave_sequence();
  g_restore.armed = 0;
  g_restore.normal = normal_;
  size_t length = std::min(seq.size(), sizeof g_restore.sequence);
  std::memcpy(g_restore.sequence, seq.data(), length);
  g_restore.length = length;
  g_restore.armed = 1;
}

void TerminalFrontend::take(const std::vector<KeyEvent>& events) {
  DisplayState& d = ds();
  for (const KeyEvent& e : events) {
    if (e.kind != KeyEvent::kKey) continue;
    // A key typed while the screen is hidden is dropped, not held for later:
    // it was typed blind, and held it would act the moment the screen came
    // back (a RET confirming a question the user never saw).  The bell says
    // it did nothing.  Keys typed before the screen went are kept.
    if (screen_hidden()) {
      write_all("\a");
      continue;
    }
    if (d.typeahead_count >= kTypeaheadKeys) {  // a full buffer drops keys, as the BIOS does
      write_all("\a");
      continue;
    }
    d.typeahead[(d.typeahead_first + d.typeahead_count) % kTypeaheadKeys] = e.code;
    ++d.typeahead_count;
  }
}

std::optional<KeyCode> TerminalFrontend::pop_key() {
  DisplayState& d = ds();
  if (d.typeahead_count == 0) return std::nullopt;
  KeyCode k = d.typeahead[d.typeahead_first % kTypeaheadKeys];
  d.typeahead_first = static_cast<uint8_t>((d.typeahead_first + 1) % kTypeaheadKeys);
  --d.typeahead_count;
  return k;
}

void TerminalFrontend::use_ambiguous_width(AmbiguousWidth width, bool line_drawing_narrow) {
  ambiguous_ = width;
  // A line-drawing set as wide as the box characters is no help: + - | then.
  line_drawing_used_ = width == AmbiguousWidth::kWide && line_drawing_narrow && line_drawing_.usable();
  writer_ = TerminalWriter(depth_, width, line_drawing_used_ ? line_drawing_ : LineDrawing{});
  ds().ambiguous_wide = width == AmbiguousWidth::kWide;
  ds().line_drawing_narrow = line_drawing_narrow;
}

void TerminalFrontend::query_terminal() {
  auto setting = ambiguous_width_setting(std::getenv(kAmbiguousWidthVariable));
  ProbeAnswers answers = probe_terminal(STDIN_FILENO, STDOUT_FILENO, decoder_, !setting, line_drawing_, kQueryWaitMs);
  update_size();  // the signal handlers come later: a resize meanwhile went unnoticed
  take(answers.keys);
  // No answer: the setting, else narrow, as most terminals are; the
  // line-drawing set only where it was seen to take one column.
  AmbiguousWidth width = setting ? *setting : answers.ambiguous.value_or(AmbiguousWidth::kNarrow);
  use_ambiguous_width(width, answers.line_drawing_narrow.value_or(false));
  if (std::getenv("PC98_TRACE")) {
    const char* source = setting ? kAmbiguousWidthVariable : answers.ambiguous ? "the terminal's answer" : "no answer";
    const char* set = !answers.line_drawing_narrow ? "unknown" : *answers.line_drawing_narrow ? "narrow" : "wide";
    std::fprintf(stderr, "pc98: ambiguous width %s (%s), line-drawing set %s\n",
                 width == AmbiguousWidth::kWide ? "wide" : "narrow", source, set);
  }
  if (answers.kitty) {
    kitty_flags_ = kKittyFlags;
    write_all("\x1b[>" + std::to_string(kKittyFlags) + "u");
  }
  decoder_.set_kitty(kitty_flags_ != 0);
}

void TerminalFrontend::enter_screen() {
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_);
  write_all("\x1b[?1049h");
  if (kitty_flags_) write_all("\x1b[>" + std::to_string(kitty_flags_) + "u");
  active_ = true;
}

bool TerminalFrontend::start(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "pc98: standard input and output must be a terminal (for runs without one set PC98_HEADLESS=1)";
    return false;
  }
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  for (auto& [sequence, code] : terminfo_keys(std::getenv("TERM"))) decoder_.add_sequence(sequence, code);
  DisplayState& d = ds();
  update_size();
  if (process_alive(d.holder_pid) && d.holder_pid != getpid() && d.normal_tty_valid) {
    // A suite program started by the holder: the terminal is set up already.
    std::memcpy(&normal_, d.normal_tty.data(), sizeof normal_);
    raw_ = raw_mode_of(normal_);
    kitty_flags_ = d.kitty_flags;
    decoder_.set_kitty(kitty_flags_ != 0);
    use_ambiguous_width(d.ambiguous_wide ? AmbiguousWidth::kWide : AmbiguousWidth::kNarrow, d.line_drawing_narrow);
    active_ = true;
    install_handlers(false);
    return true;
  }
  if (tcgetattr(STDIN_FILENO, &normal_) != 0) {
    *error = std::string("pc98: cannot read the terminal mode: ") + std::strerror(errno);
    return false;
  }
  raw_ = raw_mode_of(normal_);
  std::memcpy(d.normal_tty.data(), &normal_, sizeof normal_);
  d.normal_tty_valid = 1;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_);
  write_all("\x1b[?1049h");
  query_terminal();
  active_ = true;
  owns_setup_ = true;
  d.kitty_flags = static_cast<uint8_t>(kitty_flags_);
  d.holder_pid = getpid();
  d.presenter_pid = 0;
  arm_restore();
  install_handlers(true);
  return true;
}

void TerminalFrontend::handle_signals() {
  if (g_continued) {
    g_continued = 0;
    if (active_) enter_screen();  // stopped from outside: the shell took the terminal
    if (owns_setup_ && active_) {
      struct sigaction sa {};
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sa.sa_handler = on_stop_signal;
      sigaction(SIGTSTP, &sa, nullptr);
    }
    writer_.invalidate();
    too_small_shown_ = false;
  }
  if (g_resized) {
    g_resized = 0;
    update_size();
    writer_.invalidate();
    too_small_shown_ = false;
  }
}

void TerminalFrontend::present() {
  handle_signals();
  if (suspended_) return;
  MachineState& s = machine_.state();
  DisplayState& d = s.display;
  int rows = s.crt.lines20 ? 20 : 25;
  if (d.presenter_pid != getpid()) writer_.invalidate();
  if (width_ < kTextColumns || height_ < rows) {
    if (!too_small_shown_) {
      std::string note = "pc98: the screen needs 80x" + std::to_string(rows) + " (the terminal is " +
                         std::to_string(width_) + "x" + std::to_string(height_) + ")";
      std::string keys = "keys typed now do nothing";
      if (static_cast<int>(note.size()) > width_) note.resize(static_cast<size_t>(width_));
      if (static_cast<int>(keys.size()) > width_) keys.resize(static_cast<size_t>(width_));
      write_all("\x1b[0m\x1b[H\x1b[2J\x1b[?25l" + note + (height_ > 1 ? "\r\n" + keys : std::string()));
      too_small_shown_ = true;
      writer_.invalidate();
      d.presenter_pid = getpid();
    }
    return;
  }
  too_small_shown_ = false;
  if (writer_.valid() && d.shown_generation == s.generation && d.presenter_pid == getpid()) return;
  write_all(writer_.draw(render(s, ambiguous_)));
  d.shown_generation = s.generation;
  d.presenter_pid = getpid();
  d.terminal_valid = 1;
}

bool TerminalFrontend::pump(int timeout_ms) {
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  int n = poll(p, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (n < 0) return errno == EINTR;
  if (n > 0 && (p[1].revents & POLLIN)) {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {}
  }
  // A resize that came first decides whether what was typed after it can be seen.
  if (g_resized || g_continued) present();
  std::vector<KeyEvent> events;
  if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[512];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) return false;
    if (got > 0) {
      decoder_.feed(std::string_view(buffer, static_cast<size_t>(got)), events);
      last_input_ms_ = monotonic_ms();
    }
  }
  if (decoder_.pending() && monotonic_ms() - last_input_ms_ >= kEscWaitMs) decoder_.timeout(events);
  take(events);
  return true;
}

std::optional<KeyCode> TerminalFrontend::read_key(bool wait) {
  for (;;) {
    if (g_resized || g_continued) present();  // show the new size at once
    // While the screen does not fit, keys typed before wait for a resize.
    if (!screen_hidden())
      if (auto k = pop_key()) return k;
    int timeout = wait ? (decoder_.pending() ? kEscWaitMs : -1) : 0;
    if (!pump(timeout)) {
      shutdown();
      std::fprintf(stderr, "pc98: the terminal is gone\n");
      std::exit(2);
    }
    if (!wait && (screen_hidden() || ds().typeahead_count == 0)) return std::nullopt;
  }
}

void TerminalFrontend::suspend() {
  if (suspended_ || !active_) return;
  write_all(leave_sequence());
  tcsetattr(STDIN_FILENO, TCSADRAIN, &normal_);
  g_restore.armed = 0;
  saved_holder_ = ds().holder_pid;
  ds().holder_pid = 0;
  suspended_ = true;
  active_ = false;
}

void TerminalFrontend::resume() {
  if (!suspended_) return;
  suspended_ = false;
  enter_screen();
  ds().holder_pid = saved_holder_;
  ds().presenter_pid = 0;
  if (owns_setup_) arm_restore();
  writer_.invalidate();
  too_small_shown_ = false;
}

void TerminalFrontend::shutdown() {
  if (!owns_setup_ || !active_) {
    active_ = false;
    return;
  }
  write_all(leave_sequence());
  tcsetattr(STDIN_FILENO, TCSADRAIN, &normal_);
  g_restore.armed = 0;
  active_ = false;
  if (ds().holder_pid == getpid()) ds().holder_pid = 0;
}

}  // namespace

std::unique_ptr<Frontend> make_terminal_frontend(Machine& machine, std::string* error) {
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0 || std::strcmp(term, "unknown") == 0) {
    *error = "pc98: this terminal cannot show the screen (TERM is unset or dumb); use an xterm-like terminal";
    return nullptr;
  }
  if (auto trouble = kanji_trouble_here(term)) {
    *error = *trouble;
    return nullptr;
  }
  TerminalCaps caps = terminfo_caps(term);
  ColourDepth depth = colour_depth_of(caps, term, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  auto frontend =
      std::make_unique<TerminalFrontend>(machine, depth, caps.known ? caps.line_drawing : vt100_line_drawing());
  if (!frontend->start(error)) return nullptr;
  return frontend;
}

}  // namespace pc98
