// A terminal program has no way to ask the host's input method (IBus, Fcitx,
// the terminal's own) for its state or to switch it: the input method sits
// in the desktop session, outside the terminal's byte stream.  So no kind is
// ever detected and switching answers 0 without doing anything; text typed
// through the host input method still arrives as Shift-JIS pairs.
#include "toolkit/fep.h"

namespace {

struct FepState {
  bool detected = false;
  int type = 0;
  int state_at_start = 0;
  int saved_state = 0;
};

FepState& fep() {
  static FepState s;
  return s;
}

}  // namespace

int fep_detect() { return 0; }

// No kind detected: nothing to read or switch.
int fep_set(int /*on*/) { return 0; }

int fep_init() {
  FepState& f = fep();
  if (!f.detected) {
    f.type = fep_detect();
    f.detected = true;
  }
  f.state_at_start = f.saved_state = fep_set(0);
  return f.type;
}

void fep_off() { fep().saved_state = fep_set(0); }

void fep_on() { fep_set(1); }
