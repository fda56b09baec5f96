// The start-up questions against a fake terminal on a socket pair: how the
// ambiguous width is measured, and what happens to keys, late, missing and
// split answers and a resize signal meanwhile.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "pc98/display/terminal_probe.h"
#include "pc98/keyboard/keycodes.h"

namespace {

using pc98::AmbiguousWidth;
using pc98::KeyEvent;

// A terminal that reads the questions until the device-attributes query,
// then sends its chunks of answer with a pause between them.
class FakeTerminal {
 public:
  FakeTerminal() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  ~FakeTerminal() {
    if (thread_.joinable()) thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  int program_side() const { return fds_[0]; }

  void answer(std::vector<std::string> chunks, bool signal_first = false) {
    pthread_t asker = pthread_self();
    thread_ = std::thread([this, chunks = std::move(chunks), signal_first, asker] {
      while (questions_.find("\x1b[c") == std::string::npos) {
        char buffer[256];
        ssize_t n = read(fds_[1], buffer, sizeof buffer);
        if (n <= 0) return;
        questions_.append(buffer, static_cast<size_t>(n));
      }
      if (signal_first) pthread_kill(asker, SIGWINCH);
      for (const std::string& chunk : chunks) {
        usleep(15000);
        ssize_t ignored = write(fds_[1], chunk.data(), chunk.size());
        (void)ignored;
      }
    });
  }
  // What the program wrote; complete once the answers are read.
  std::string questions() {
    if (thread_.joinable()) thread_.join();
    return questions_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread thread_;
  std::string questions_;
};

pc98::ProbeAnswers probe(FakeTerminal& terminal, pc98::KeyDecoder& decoder, bool ask = true, int wait_ms = 500,
                         const pc98::LineDrawing& lines = {}) {
  return pc98::probe_terminal(terminal.program_side(), terminal.program_side(), decoder, ask, lines, wait_ms);
}

std::vector<pc98::KeyCode> codes_of(const std::vector<KeyEvent>& events) {
  std::vector<pc98::KeyCode> codes;
  for (const KeyEvent& e : events) codes.push_back(e.code & 0xFF);  // the character, not the scan code
  return codes;
}

TEST(TerminalProbe, TheCursorColumnTellsTheWidth) {
  struct Case {
    const char* report;
    AmbiguousWidth width;
  } cases[] = {{"\x1b[2;3R", AmbiguousWidth::kNarrow},
               {"\x1b[2;5R", AmbiguousWidth::kWide},
               {"\x1b[2;4R", AmbiguousWidth::kWide}};  // boxes narrow, the square wide: wide forms serve both
  for (const Case& c : cases) {
    FakeTerminal terminal;
    pc98::KeyDecoder decoder;
    terminal.answer({std::string(c.report) + "\x1b[?62;22c"});
    pc98::ProbeAnswers answers = probe(terminal, decoder);
    EXPECT_TRUE(answers.answered);
    ASSERT_TRUE(answers.ambiguous.has_value()) << c.report;
    EXPECT_EQ(*answers.ambiguous, c.width) << c.report;
    EXPECT_FALSE(answers.kitty);
    // ─ and ■ are written on the second row, measured, and erased again.
    std::string q = terminal.questions();
    size_t probe_at = q.find("\x1b[2;1H\xe2\x94\x80\xe2\x96\xa0\x1b[6n");
    ASSERT_NE(probe_at, std::string::npos);
    EXPECT_NE(q.find("\x1b[2;1H\x1b[K", probe_at), std::string::npos);
    EXPECT_FALSE(answers.line_drawing_narrow.has_value()) << "no set, nothing measured";
  }
}

TEST(TerminalProbe, TheLineDrawingSetIsMeasuredAfterTheSymbols) {
  struct Case {
    const char* reports;
    bool narrow;
  } cases[] = {{"\x1b[2;5R\x1b[2;2R", true},    // GNU screen: the set stays one column
               {"\x1b[2;5R\x1b[2;3R", false}};  // xterm: as wide as its look-alikes
  for (const Case& c : cases) {
    FakeTerminal terminal;
    pc98::KeyDecoder decoder;
    terminal.answer({std::string(c.reports) + "\x1b[?62c"});
    pc98::LineDrawing lines = pc98::line_drawing_of("qqxx", "\x0e", "\x0f", "\x1b(B\x1b)0");
    pc98::ProbeAnswers answers = probe(terminal, decoder, true, 500, lines);
    EXPECT_EQ(answers.ambiguous, AmbiguousWidth::kWide);
    EXPECT_EQ(answers.line_drawing_narrow, c.narrow) << c.reports;
    std::string q = terminal.questions();
    size_t at = q.find("\x1b[6n\x1b[2;1H\x1b(B\x1b)0\x0eq\x0f\x1b[6n\x1b[2;1H\x1b[K");
    EXPECT_NE(at, std::string::npos);
  }
}

TEST(TerminalProbe, KeysAroundAndSplitAnswersAreKept) {
  FakeTerminal terminal;
  pc98::KeyDecoder decoder;
  // A key before the report, the report cut in three reads, the kitty
  // flags, a key, the attributes and a key in the same read.
  terminal.answer({"a\x1b[", "2;", "5Rb\x1b[?31u", "c\x1b[?62cd"});
  pc98::ProbeAnswers answers = probe(terminal, decoder);
  EXPECT_TRUE(answers.answered);
  EXPECT_EQ(answers.ambiguous, AmbiguousWidth::kWide);
  EXPECT_TRUE(answers.kitty);
  EXPECT_EQ(codes_of(answers.keys), (std::vector<pc98::KeyCode>{'a', 'b', 'c', 'd'}));
}

TEST(TerminalProbe, NoAnswerEndsAtTheTimeout) {
  FakeTerminal terminal;
  pc98::KeyDecoder decoder;
  terminal.answer({"x"});  // a key, and never an answer
  pc98::ProbeAnswers answers = probe(terminal, decoder, true, 120);
  EXPECT_FALSE(answers.answered);
  EXPECT_FALSE(answers.ambiguous.has_value());
  EXPECT_EQ(codes_of(answers.keys), (std::vector<pc98::KeyCode>{'x'}));
}

TEST(TerminalProbe, AResizeSignalDoesNotEndTheWait) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: poll and read see EINTR
  sigaction(SIGWINCH, &sa, &old);
  FakeTerminal terminal;
  pc98::KeyDecoder decoder;
  terminal.answer({"\x1b[2;5R", "\x1b[?62c"}, true);
  pc98::ProbeAnswers answers = probe(terminal, decoder);
  sigaction(SIGWINCH, &old, nullptr);
  EXPECT_TRUE(answers.answered);
  EXPECT_EQ(answers.ambiguous, AmbiguousWidth::kWide);
}

TEST(TerminalProbe, NotAskedWhenTheSettingDecides) {
  FakeTerminal terminal;
  pc98::KeyDecoder decoder;
  terminal.answer({"\x1b[?62c"});
  pc98::ProbeAnswers answers = probe(terminal, decoder, false);
  EXPECT_TRUE(answers.answered);
  EXPECT_FALSE(answers.ambiguous.has_value());
  EXPECT_EQ(terminal.questions().find("\x1b[6n"), std::string::npos);

  EXPECT_EQ(pc98::ambiguous_width_setting("wide"), AmbiguousWidth::kWide);
  EXPECT_EQ(pc98::ambiguous_width_setting("narrow"), AmbiguousWidth::kNarrow);
  for (const char* other : {"", "WIDE", "2", "auto"}) EXPECT_FALSE(pc98::ambiguous_width_setting(other)) << other;
  EXPECT_FALSE(pc98::ambiguous_width_setting(nullptr));
}

// A report on the first row is F3 with modifiers, as xterm sends it.
TEST(TerminalProbe, FirstRowReportIsAFunctionKey) {
  pc98::KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.feed("\x1b[1;2R\x1b[7;12R", events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, KeyEvent::kKey);
  EXPECT_EQ(events[1], (KeyEvent{KeyEvent::kCursorPosition, 0, 12, 7}));
}

}  // namespace
