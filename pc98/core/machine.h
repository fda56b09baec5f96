// The virtual PC-9800 of this process: its shared state and its frontend.
//
// A program calls pc98::boot() first.  The first program of a session
// creates the machine state in a memory-mapped file and names it in the
// environment (PC98_STATE); a child program started by it attaches to the
// same state.  Unit tests call pc98::boot_for_test(), which builds an
// in-memory machine with the TestFrontend and no terminal.
#pragma once

#include <memory>
#include <string>

#include "pc98/core/machine_state.h"
#include "pc98/display/frontend.h"

namespace pc98 {

class TestFrontend;

// Whether a new machine state is made in a file for the programs this run
// starts (see boot).
enum class StateSharing { kWithChildren, kPrivate };

class Machine {
 public:
  MachineState& state() { return *state_; }
  Frontend& frontend() { return *frontend_; }
  bool created_state() const { return created_; }  // this process made it
  bool attached_to_parent() const { return !created_; }
  const std::string& state_path() const { return state_path_; }
  const std::string& program_path() const { return program_path_; }

  // Mark the state changed for the display.
  void touch() { ++state_->generation; }

  // Replace the frontend (boot and tests).
  void set_frontend(std::unique_ptr<Frontend> frontend);

  ~Machine();

 private:
  friend Machine& boot(int argc, char** argv, StateSharing sharing);
  friend bool share_machine_state();
  friend TestFrontend& boot_for_test();
  friend void shutdown_machine();
  Machine() = default;

  MachineState* state_ = nullptr;
  std::unique_ptr<MachineState> owned_state_;  // in-memory machines
  std::unique_ptr<Frontend> frontend_;
  std::string state_path_;
  std::string program_path_;
  size_t mapped_bytes_ = 0;
  bool created_ = false;
};

// The machine of this process; boot() or boot_for_test() must have run.
Machine& machine();
inline MachineState& state() { return machine().state(); }

// Start the machine for a program: attach to the parent's state when
// PC98_STATE names a live one, else create it (removing a stale file left by
// a killed session), fill the drive table from PC98_DRIVES, and open the
// frontend (terminal, or the key script when PC98_HEADLESS=1).  The
// arguments after argv[0] are turned from the host's UTF-8 into Shift-JIS.
// A first argument --version or --help is answered and the process ends
// before any of this.
// On a failure that leaves no way to run (no terminal, bad drive map) it
// prints one line on stderr and exits with status 2.
// A run that starts no other program (kPrivate: a quiet conversion) and
// has no parent's state keeps a new state in its own memory: no file is
// made, and no stale files are looked for.  Should it start a program all
// the same, the state is put into a file first (share_machine_state).
Machine& boot(int argc, char** argv, StateSharing sharing = StateSharing::kWithChildren);

// Makes sure the machine state lives in a file named by PC98_STATE, so
// that a program started now attaches to it: a private state is copied into
// a new file that takes its place at the same address.  False with errno
// when the file cannot be made (the child then starts a state of its own).
bool share_machine_state();

// A fresh in-memory machine for unit tests; replaces any earlier one.
TestFrontend& boot_for_test();

// Give the terminal back and unmap the state (removing it when this process
// created it).  Runs at exit by itself; safe to call more than once.
void shutdown_machine();

// Fresh state: blank VRAM, 25-line mode, black palette, empty tables.
void reset_state(MachineState& s);

}  // namespace pc98
