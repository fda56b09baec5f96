// The demo program on a pseudo terminal that speaks the kitty keyboard
// protocol: the start-up query is answered, the program enables the
// protocol, modifiers held on their own reach the shift state, and the
// protocol is switched off again at the end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "tests/e2e/pty_program.h"

namespace {

using test::PtyProgram;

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
  demo.send("\x1b[57441;1:3u\x1b[98u");   // SHIFT up, b
  out = demo.read_until("\x1b[12;14H0");  // the last digit of the shift state changes back
  EXPECT_NE(out.find("2D62"), std::string::npos) << testing::PrintToString(out);

  // A wait for a key or a modifier ends when SHIFT alone goes down.
  demo.forget_output();
  demo.send("w");
  demo.read_until("KEY 1177");
  demo.send("\x1b[57441;2u");
  out = demo.read_until("WAITED 0001");
  EXPECT_NE(out.find("WAITED 0001"), std::string::npos) << testing::PrintToString(out);
  demo.send("\x1b[57441;1:3u");

  demo.send("\x1b[21~");  // f･10 ends the program
  out = demo.read_until("\x1b[?1049l");
  EXPECT_NE(out.find("\x1b[<u"), std::string::npos);
  int status = demo.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
