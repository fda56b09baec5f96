/*
 * Feeds a program keys from a text script and writes the screen as text where a dump is due. The
 * script is parsed once per process into tokens; reading a key takes tokens in order, applying
 * modifier changes and dumps on the way. The position, held modifiers, script path and dump number
 * live in the shared machine state, so parent and child programs consume one script between them.
 * start() has to succeed before keys are read. The process that opened the script also removes its
 * temporary copy.
 */
#include "pc98/display/headless.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pc98/core/machine.h"
#include "pc98/display/display.h"
#include "pc98/display/frontends.h"
#include "pc98/keyboard/keycodes.h"
#include "pc98/text/charset.h"

namespace pc98 {

namespace {

struct NamedKey {
  const char* name;
  KeyCode code;
};
// Compared against the upper-cased name. RET and ENTER share a code, as do HOME and CLR.
constexpr NamedKey kNamedKeys[] = {
    {"RET", key::kRet},       {"ENTER", key::kRet},         {"ESC", key::kEsc},   {"TAB", key::kTab},
    {"BS", key::kBs},         {"SPACE", key::kSpace},       {"INS", key::kIns},   {"DEL", key::kDel},
    {"UP", key::kUp},         {"DOWN", key::kDown},         {"LEFT", key::kLeft}, {"RIGHT", key::kRight},
    {"ROLLUP", key::kRollUp}, {"ROLLDOWN", key::kRollDown}, {"HOME", key::kClr},  {"CLR", key::kClr},
    {"S-HOME", key::kHome},   {"HELP", key::kHelp},         {"STOP", key::kStop}, {"PAD-", key::kPadMinus},
    {"PAD+", key::kPadPlus},
};

std::string upper(std::string_view s) {
  std::string u(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 0x7F may be.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Tries the table, then LT and DUMP, modifiers, hex codes and last the function keys. *t is
// written only when the name is known. The table has to come first: S-HOME would otherwise lose
// its S- prefix further down and be refused.
bool parse_name(std::string_view name, ScriptToken* t) {
  std::string u = upper(name);
  for (const NamedKey& k : kNamedKeys)
    if (u == k.name) {
      *t = {ScriptToken::kKey, k.code, 0};
      return true;
    }
  if (u == "LT") {
    *t = {ScriptToken::kKey, key::key_of_char('<'), 0};
    return true;
  }
  if (u == "DUMP") {
    *t = {ScriptToken::kDump, 0, 0};
    return true;
  }
  struct Modifier {
    const char* name;
    uint8_t bit;
  };
  for (Modifier m : {Modifier{"SHIFT", kShiftBit}, Modifier{"CTRL", kCtrlBit}, Modifier{"GRPH", kGrphBit}}) {
    if (u == m.name) {
      *t = {ScriptToken::kHold, 0, m.bit};
      return true;
    }
    // The closing form arrives with its slash, so </SHIFT> is compared as "/SHIFT".
    if (u == std::string("/") + m.name) {
      *t = {ScriptToken::kRelease, 0, m.bit};
      return true;
    }
  }
  // One to four hex digits after 0X, so the value always fits the 16 bits of a KeyCode. For 0x1C0D
  // the loop builds 0x1, 0x1C, 0x1C0, 0x1C0D.
  if (u.size() >= 3 && u.size() <= 6 && u[0] == '0' && u[1] == 'X') {
    unsigned value = 0;
    for (size_t i = 2; i < u.size(); ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(u[i]))) return false;
      value = value * 16 +
              static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(u[i])) ? u[i] - '0' : u[i] - 'A' + 10);
    }
    *t = {ScriptToken::kKey, static_cast<KeyCode>(value), 0};
    return true;
  }
  std::string_view rest = u;
  KeyCode (*maker)(int) = key::f;
  if (rest.substr(0, 2) == "S-") {
    maker = key::shift_f;
    rest.remove_prefix(2);
  } else if (rest.substr(0, 2) == "C-") {
    // Exactly one letter after C- is a control character: C-a is upper-cased to 'A' (0x41), and
    // 0x41 & 0x1F gives 1. The length test keeps C-F1 out of here, while C-F is Ctrl+F, code 6.
    if (rest.size() == 3 && std::isalpha(static_cast<unsigned char>(rest[2]))) {
      *t = {ScriptToken::kKey, key::key_of_char(static_cast<char>(rest[2] & 0x1F)), 0};
      return true;
    }
    maker = key::ctrl_f;
    rest.remove_prefix(2);
  }
  if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
      n = n * 10 + (rest[i] - '0');
    }
    // F0 and F11 to F99 parse as numbers but fall through to the final false.
    if (n >= 1 && n <= 10) {
      *t = {ScriptToken::kKey, maker(n), 0};
      return true;
    }
  }
  return false;
}

// Signal 0 delivers nothing and only tests for existence. EPERM means the process exists under
// another user. Zero and negative numbers are excluded first, since kill() takes them as process
// groups.
bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Programs of the session may run in different directories, so a relative name is fixed to the
// current one. If the directory cannot be read, the name stays relative.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool read_whole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file sets the fail bit of ss, which is not looked at, so it still gives empty text
  // and true.
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

// Standard input, copied whole into a temporary file that the children of
// the session read as well.
bool copy_stdin(std::string* path, std::string* error) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/pc98-keys-XXXXXX";
  // mkstemp replaces the X's inside pattern, which from here on is the real file name.
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *error = "pc98: cannot make a copy of the key script: " + std::string(std::strerror(errno));
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "pc98: cannot read the key script from standard input: " + std::string(std::strerror(errno));
      close(fd);
      unlink(pattern.c_str());
      return false;
    }
    if (n == 0) break;
    // A short write counts as a failure too, so a truncated script is never run.
    if (write(fd, buffer, static_cast<size_t>(n)) != n) {
      *error = "pc98: cannot write the copy of the key script " + pattern;
      close(fd);
      unlink(pattern.c_str());
      return false;
    }
  }
  close(fd);
  *path = absolute(pattern);
  return true;
}

class HeadlessFrontend final : public Frontend {
 public:
  explicit HeadlessFrontend(Machine& machine) : machine_(machine) {}
  ~HeadlessFrontend() override { shutdown(); }

  bool start(std::string* error);
  // Nothing is drawn here; the picture is rendered only when a dump is written.
  void present() override {}
  std::optional<KeyCode> read_key(bool wait) override;
  uint8_t shift_state() override { return ds().script_shift; }
  void bell() override {
    if (std::getenv("PC98_TRACE")) std::fprintf(stderr, "pc98: bell\n");
  }
  void shutdown() override;

 private:
  DisplayState& ds() { return machine_.state().display; }
  void dump(const std::string& reason);
  // Since this never returns, read_key cannot go on to index past the last token.
  [[noreturn]] void keys_ended();

  // A program that only polls once the script has ended is waiting too.
  bool idle_poll_at_end();

  Machine& machine_;
  std::vector<ScriptToken> tokens_;
  uint32_t idle_generation_ = 0;
  int idle_polls_ = 0;
  std::string screen_path_;
  std::string program_;
  // Set when this process opened the script; only then may it remove the copy and clear the shared
  // path.
  bool owner_ = false;
  // The closing work has been done, so a later shutdown(), such as the destructor's, does nothing.
  bool done_ = false;
};

bool HeadlessFrontend::start(std::string* error) {
  DisplayState& d = ds();
  std::string path;
  if (d.script_path[0] && process_alive(d.script_owner_pid)) {
    // The session's script: carry on where the parent stands (or, after an
    // overlay, where this process stood before).
    path = d.script_path.data();
    owner_ = d.script_owner_pid == getpid();
  } else {
    const char* keys = std::getenv("PC98_KEYS");
    bool copy = !(keys && *keys);
    if (copy) {
      if (!copy_stdin(&path, error)) return false;
    } else {
      path = absolute(keys);
    }
    // One byte is kept for the ending NUL, so 1023 bytes is the longest path that fits the 1024.
    // The copy must be removed here because owner_ is not set yet and the destructor would leave
    // it behind.
    if (path.size() >= d.script_path.size()) {
      *error = "pc98: the key script's path is too long: " + path;
      if (copy) unlink(path.c_str());
      return false;
    }
    // Clearing the whole array supplies the NUL that the memcpy does not copy.
    d.script_path.fill(0);
    std::memcpy(d.script_path.data(), path.data(), path.size());
    d.script_owner_pid = getpid();
    d.script_is_copy = copy;
    d.script_position = 0;
    d.script_shift = 0;
    // From here on a failed start is cleaned up by the destructor, which removes the copy and
    // clears the shared path.
    owner_ = true;
  }
  std::string text;
  if (!read_whole(path, &text)) {
    *error = "pc98: cannot read the key script " + path + ": " + std::strerror(errno);
    return false;
  }
  // Each program parses the same text into the same tokens, which is what lets script_position
  // carry over as a plain index.
  if (!parse_key_script(text, &tokens_, error)) return false;

  const char* screen = std::getenv("PC98_SCREEN");
  if (screen && *screen) {
    screen_path_ = absolute(screen);
    setenv("PC98_SCREEN", screen_path_.c_str(), 1);  // children find it from any directory
    // Only the program that created the machine state empties the dump file; the others append to
    // it.
    if (machine_.created_state()) {
      std::ofstream truncate(screen_path_, std::ios::binary | std::ios::trunc);
      if (!truncate) {
        *error = "pc98: cannot write the screen dump " + screen_path_;
        return false;
      }
      d.dump_count = 0;
    }
  }
  const std::string& program = machine_.program_path();
  size_t slash = program.rfind('/');
  program_ = slash == std::string::npos ? program : program.substr(slash + 1);
  return true;
}

void HeadlessFrontend::dump(const std::string& reason) {
  if (screen_path_.empty()) return;
  DisplayState& d = ds();
  // The number is shared, so dumps count on across the programs of a session. The file is opened
  // for append and closed again for each dump, so no program holds it open between dumps.
  ++d.dump_count;
  std::ofstream out(screen_path_, std::ios::binary | std::ios::app);
  out << "==== dump " << d.dump_count << ": " << reason << " ====\n" << screen_text(render(machine_.state()));
}

void HeadlessFrontend::keys_ended() {
  dump("key script ended in " + program_);
  done_ = true;
  std::fprintf(stderr, "pc98: key script ended\n");
  std::fflush(stderr);
  // exit() does not destroy local objects, so the copy is removed here rather than left to the
  // destructor. A child that runs out of keys leaves the copy to its owner.
  if (owner_ && ds().script_is_copy) unlink(ds().script_path.data());
  std::exit(3);
}

std::optional<KeyCode> HeadlessFrontend::read_key(bool wait) {
  DisplayState& d = ds();
  for (;;) {
    if (d.script_position >= tokens_.size()) {
      // A waiting read ends the program at once, while a poll gets nullopt until the idle limit is
      // passed.
      if (!wait && !idle_poll_at_end()) return std::nullopt;
      keys_ended();
    }
    idle_polls_ = 0;
    // The position moves on before the token acts, so a program started later never sees the same
    // token again.
    ScriptToken t = tokens_[d.script_position++];
    switch (t.kind) {
      case ScriptToken::kKey: {
        // With <SHIFT><F1>, a waiting read sets the modifier and returns SHIFT+F1 in one call. A
        // polling program gets nullopt first and SHIFT+F1 on its next poll.
        KeyCode k = apply_held(t.code, d.script_shift);
        if (std::getenv("PC98_TRACE")) std::fprintf(stderr, "pc98: key %04X to %s\n", k, program_.c_str());
        return k;
      }
      case ScriptToken::kDump: dump("<DUMP> in " + program_); break;
      case ScriptToken::kHold:
      case ScriptToken::kRelease:
        if (t.kind == ScriptToken::kHold)
          d.script_shift |= t.modifier;
        else
          d.script_shift = static_cast<uint8_t>(d.script_shift & ~t.modifier);
        // A program that polls sees the new state before the next key.
        if (!wait) return std::nullopt;
        break;
    }
  }
}

// Polls that find the screen unchanged since the last one: the program is
// not working between them, only looking for a key that cannot come.
bool HeadlessFrontend::idle_poll_at_end() {
  constexpr int kIdlePollLimit = 200;
  uint32_t generation = machine_.state().generation;
  if (generation != idle_generation_) {
    idle_generation_ = generation;
    idle_polls_ = 0;
    return false;
  }
  // After a change of generation resets the count, 200 unchanged polls answer false and the 201st
  // answers true.
  return ++idle_polls_ > kIdlePollLimit;
}

void HeadlessFrontend::shutdown() {
  if (done_) return;
  done_ = true;
  dump("end of " + program_);
  if (owner_) {
    DisplayState& d = ds();
    // Must come before the path is cleared, since the file name is read from it. An owner pid of 0
    // then makes the next start() open a script afresh.
    if (d.script_is_copy) unlink(d.script_path.data());
    d.script_path.fill(0);
    d.script_owner_pid = 0;
  }
}

}  // namespace

// Only function keys (scan 0x62 to 0x6B, character 0) and CLR change; a letter stays the same even
// under CTRL. Scan 0x64 gives n = 3, so F3 becomes CTRL+F3 or SHIFT+F3. CTRL wins when both are
// held.
KeyCode apply_held(KeyCode code, uint8_t held) {
  int scan = code >> 8;
  if ((code & 0xFF) == 0 && scan >= 0x62 && scan <= 0x6B) {
    int n = scan - 0x62 + 1;
    if (held & kCtrlBit) return key::ctrl_f(n);
    if (held & kShiftBit) return key::shift_f(n);
  }
  if (code == key::kClr && (held & kShiftBit)) return key::kHome;
  return code;
}

// Every branch moves i forward or returns. An empty script is valid and gives no tokens; after an
// error, *tokens holds those read before it.
bool parse_key_script(std::string_view script, std::vector<ScriptToken>* tokens, std::string* error) {
  tokens->clear();
  size_t i = 0;
  while (i < script.size()) {
    char c = script[i];
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '<') {
      size_t close = script.find('>', i + 1);
      // "<PAD->" and "<PAD+>" hold no '>' inside, so the first '>' closes.
      if (close == std::string_view::npos) {
        *error = "pc98: key script: '<' without '>' at byte " + std::to_string(i) + " (write <LT> for '<')";
        return false;
      }
      ScriptToken t;
      // For <PAD-> at byte 0, close is 5 and the name is the 4 bytes from byte 1.
      std::string_view name = script.substr(i + 1, close - i - 1);
      if (!parse_name(name, &t)) {
        *error = "pc98: key script: unknown key <" + std::string(name) + "> at byte " + std::to_string(i);
        return false;
      }
      tokens->push_back(t);
      i = close + 1;
      continue;
    }
    char32_t ch = 0;
    size_t used = decode_utf8(script.substr(i), &ch);
    // A length of 0 has to stop here, because i would never advance.
    if (used == 0 || ch == 0xFFFD) {
      *error = "pc98: key script: bytes that are not UTF-8 at byte " + std::to_string(i);
      return false;
    }
    if (ch < 0x80) {
      tokens->push_back({ScriptToken::kKey, key::key_of_char(static_cast<char>(ch)), 0});
    } else {
      std::string sjis = sjis_of(ch);
      if (sjis.empty()) {
        *error = "pc98: key script: a character Shift-JIS has no code for at byte " + std::to_string(i);
        return false;
      }
      // Going through uint8_t keeps the scan half 0: where char is signed, byte 0x88 would
      // otherwise widen to 0xFF88.
      for (char b : sjis) tokens->push_back({ScriptToken::kKey, static_cast<KeyCode>(static_cast<uint8_t>(b)), 0});
    }
    i += used;
  }
  return true;
}

std::unique_ptr<Frontend> make_headless_frontend(Machine& machine, std::string* error) {
  auto frontend = std::make_unique<HeadlessFrontend>(machine);
  if (!frontend->start(error)) return nullptr;
  return frontend;
}

}  // namespace pc98
