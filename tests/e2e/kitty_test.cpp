// The demo program on a pseudo terminal that speaks the kitty keyboard
// protocol: the start-up query is answered, the program enables the
// protocol, modifiers held on their own reach the shift state, and the
// protocol is switched off again at the end.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class PtyProgram {
 public:
  explicit PtyProgram(const char* program) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TERM", "xterm-kitty", 1);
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
  void send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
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

TEST(KittyTerminal, ProtocolHandshakeModifiersAndRestore) {
  PtyProgram demo(PC98DEMO);
  ASSERT_TRUE(demo.started());
  EXPECT_NE(demo.read_until("\x1b[?u\x1b[c").find("\x1b[?u\x1b[c"), std::string::npos);
  demo.send("\x1b[?0u\x1b[?62;22c");
  EXPECT_NE(demo.read_until("Typrex").find("\x1b[>31u"), std::string::npos);
  demo.read_until("\x1b[19H");  // the cursor is placed last
  demo.forget_output();

  demo.send("\x1b[57441;2u\x1b[97:65;2u");  // SHIFT down, then SHIFT+a
  std::string out = demo.read_until("SHIFT 0001");
  EXPECT_NE(out.find("KEY 1D41"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("SHIFT 0001"), std::string::npos);
  demo.forget_output();
  demo.send("\x1b[57441;1:3u\x1b[98u");  // SHIFT up, b
  out = demo.read_until("\x1b[12;14H0");  // the last digit of the shift state changes back
  EXPECT_NE(out.find("2D62"), std::string::npos) << testing::PrintToString(out);

  demo.send("\x1b[21~");  // f･10 ends the program
  out = demo.read_until("\x1b[?1049l");
  EXPECT_NE(out.find("\x1b[<u"), std::string::npos);
  int status = demo.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
