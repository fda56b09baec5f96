// The demo program on a pseudo terminal that plays a terminal drawing
// ambiguous characters wide: the start-up questions, the forms drawn after
// the answers, a key typed before them, and a resize while they are awaited.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/e2e/pty_program.h"

namespace {

using test::PtyProgram;

constexpr const char* kQuestions = "\x1b[?u\x1b[c";

TEST(TerminalWidth, WideAnswerDrawsOneColumnFormsForParentAndChild) {
  PtyProgram demo(PC98DEMO, "xterm");
  ASSERT_TRUE(demo.started());
  std::string out = demo.read_until(kQuestions);
  ASSERT_NE(out.find("\x1b[6n"), std::string::npos) << testing::PrintToString(out);
  demo.forget_output();
  // x typed, then ─■ found four columns wide, the line-drawing set two.
  demo.send("x\x1b[2;5R\x1b[2;3R\x1b[?62;22c");
  out = demo.read_until("KEY 2A78");
  EXPECT_NE(out.find("KEY 2A78"), std::string::npos) << "the key typed during the questions";
  EXPECT_NE(out.find("+-----"), std::string::npos) << testing::PrintToString(out);
  EXPECT_EQ(out.find("\u2500"), std::string::npos) << "no box character";
  // A child program on the same terminal draws as its parent found it.
  demo.forget_output();
  demo.send("c");
  out = demo.read_until("\xe5\xad\x90");  // 子, of the child's 子プログラム
  ASSERT_NE(out.find("\xe5\xad\x90"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("+-----"), std::string::npos) << testing::PrintToString(out);
  EXPECT_EQ(out.find("\u2500"), std::string::npos) << "no box character from the child";
  EXPECT_EQ(out.find("\x1b[6n"), std::string::npos) << "the child does not ask again";
}

TEST(TerminalWidth, ALineDrawingSetOfOneColumnDrawsTheFrames) {
  PtyProgram demo(PC98DEMO, "xterm");
  ASSERT_TRUE(demo.started());
  demo.read_until(kQuestions);
  demo.send("\x1b[2;5R\x1b[2;2R\x1b[?62c");  // wide symbols, a narrow line-drawing set
  std::string out = demo.read_until("Typrex");
  out = demo.read_until("\x1b(0lqqqq");
  EXPECT_NE(out.find("\x1b(0lqqqq"), std::string::npos) << testing::PrintToString(out);
  demo.send("\x1b[21~");  // f･10 ends the program; the set is left on the way out too
  out = demo.read_until("\x1b[?1049l");
  EXPECT_NE(out.find("\x1b(B\x1b[0m\x1b[?25h\x1b[?1049l"), std::string::npos) << testing::PrintToString(out);
  int status = demo.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TerminalWidth, AResizeWhileTheAnswersAreAwaitedIsSeen) {
  PtyProgram demo(PC98DEMO, "xterm");
  ASSERT_TRUE(demo.started());
  demo.read_until(kQuestions);
  demo.resize(60, 20);  // and no answer comes
  std::string out = demo.read_until("80x20", 2000);
  EXPECT_NE(out.find("the screen needs 80x20 (the terminal is 60x20)"), std::string::npos)
      << testing::PrintToString(out);
}

}  // namespace
