#include "pc98/core/unattended.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pc98/core/program_info.h"
#include "pc98/display/display_state.h"
#include "pc98/keyboard/keycodes.h"
#include "pc98/text/charset.h"

namespace pc98 {

namespace {

bool g_unattended = false;  // this run was booted unattended

// Nobody watches and nobody types: a wait for a key is answered with ESC,
// and no key is ever queued.
class NoWaitFrontend : public Frontend {
 public:
  void present() override {}
  std::optional<KeyCode> read_key(bool wait) override {
    if (!wait) return std::nullopt;
    return key::kEsc;
  }
  uint8_t shift_state() override { return 0; }
  bool key_group_held(int) override { return false; }
  void bell() override {}
};

bool headless_run() {
  const char* h = std::getenv("PC98_HEADLESS");
  return h && std::strcmp(h, "1") == 0;
}

Machine& boot_never_waiting(int argc, char** argv, bool* unattended, bool scripted_child_answers,
                            StateSharing sharing) {
  answer_version_or_help(argc, argv);
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  *unattended = headless_run() || !terminal;
  g_unattended = *unattended;
  if (!*unattended) return boot(argc, argv, sharing);
  setenv("PC98_HEADLESS", "1", 1);
  // Nothing of a quiet run goes into the session's screen dumps.
  if (!scripted_child_answers) unsetenv("PC98_SCREEN");
  // Standard input is no key script here: it may be a terminal or a pipe
  // that never ends.
  const char* keys = std::getenv("PC98_KEYS");
  if (!keys || !*keys) setenv("PC98_KEYS", "/dev/null", 1);
  Machine& m = boot(argc, argv, sharing);
  // The headless frontend took the session's script when a parent reads
  // one; otherwise it opened its own.
  const DisplayState& d = m.state().display;
  if (scripted_child_answers && d.script_path[0] && d.script_owner_pid != getpid()) {
    *unattended = g_unattended = false;
    return m;
  }
  m.set_frontend(std::make_unique<NoWaitFrontend>());
  return m;
}

}  // namespace

Machine& boot_unattended(int argc, char** argv, bool* unattended, StateSharing sharing) {
  return boot_never_waiting(argc, argv, unattended, false, sharing);
}

Machine& boot_unattended_or_scripted(int argc, char** argv, bool* unattended) {
  return boot_never_waiting(argc, argv, unattended, true, StateSharing::kWithChildren);
}

void note_unattended(const char* sjis) {
  if (!g_unattended) return;
  const std::string& path = machine().program_path();
  const std::string program = path.substr(path.find_last_of('/') + 1);
  const std::string line = program + ": " + sjis_to_utf8(sjis) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace pc98
