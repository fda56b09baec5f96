// A program of the suite on a pseudo terminal, for tests that play the
// terminal: what it writes is read back, answers and keys are sent to it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test {

class PtyProgram {
 public:
  explicit PtyProgram(const char* program, const char* term = "xterm-kitty", int columns = 80, int rows = 25) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      unsetenv("PC98_AMBIGUOUS_WIDTH");
      unsetenv("NO_COLOR");
      unsetenv("PC98_STATE");
      unsetenv("PC98_HEADLESS");
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Output until it contains `what` (all of it so far is answered).
  std::string read_until(const std::string& what, int timeout_ms = 3000) {
    for (int waited = 0; output_.find(what) == std::string::npos && waited < timeout_ms; waited += 20) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, static_cast<size_t>(n));
      }
    }
    return output_;
  }
  void forget_output() { output_.clear(); }
  // The terminal's new size; the program gets SIGWINCH.
  void resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(fd_, TIOCSWINSZ, &size);
  }
  int wait_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string output_;
};

}  // namespace test
