// The key script notation of headless runs.
#include <gtest/gtest.h>

#include "pc98/display/headless.h"
#include "pc98/keyboard/keycodes.h"

namespace {

using pc98::ScriptToken;
namespace key = pc98::key;

// A failed parse is reported with the parser's own message but does not stop the test, so the
// caller still compares whatever tokens were filled in.
std::vector<ScriptToken> parse(std::string_view script) {
  std::vector<ScriptToken> tokens;
  std::string error;
  EXPECT_TRUE(pc98::parse_key_script(script, &tokens, &error)) << error;
  return tokens;
}

// An expected key press. Its last field stays 0 because only hold and release tokens carry a
// modifier bit there, and those leave the code at 0 in turn.
ScriptToken k(pc98::KeyCode code) { return {ScriptToken::kKey, code, 0}; }

// Names match in either case, as <esc> and <C-c> show. A raw code goes in as hex, so <0x1C0D>
// equals <RET>. A bare '<' always opens a name, hence <LT> for the character itself (low byte
// 3Ch), while '>' on its own is plain text. For letters the low byte is the ASCII code: y and Y
// share 15h above 79h and 59h.
TEST(KeyScript, NamesAndPlainCharacters) {
  struct Case {
    const char* script;
    pc98::KeyCode code;
  } cases[] = {
      {"<RET>", key::kRet},
      {"<esc>", key::kEsc},
      {"<TAB>", key::kTab},
      {"<BS>", key::kBs},
      {"<SPACE>", key::kSpace},
      {"<INS>", key::kIns},
      {"<DEL>", key::kDel},
      {"<UP>", key::kUp},
      {"<DOWN>", key::kDown},
      {"<LEFT>", key::kLeft},
      {"<RIGHT>", key::kRight},
      {"<ROLLUP>", key::kRollUp},
      {"<ROLLDOWN>", key::kRollDown},
      {"<HOME>", key::kClr},
      {"<S-HOME>", key::kHome},
      {"<HELP>", key::kHelp},
      {"<F1>", key::f(1)},
      {"<F10>", key::f(10)},
      {"<S-F3>", key::shift_f(3)},
      {"<C-F10>", key::ctrl_f(10)},
      {"<C-c>", key::kCtrlC},
      {"<C-Z>", key::kCtrlZ},
      {"<0x1C0D>", key::kRet},
      {"<LT>", 0x303C},
      {"<PAD->", key::kPadMinus},
      {"<PAD+>", key::kPadPlus},
      {"<STOP>", key::kStop},
      {"y", 0x1579},
      {"Y", 0x1559},
      {" ", key::kSpace},
      {">", 0x313E},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.script), std::vector<ScriptToken>{k(c.code)}) << c.script;
}

TEST(KeyScript, TextLineBreaksModifiersAndDumps) {
  // Line breaks in the script, LF or CR LF, yield no token; Return must be written as <RET>. The
  // kanji becomes two key tokens, its Shift-JIS bytes 8Ah and BFh, each with a zero high byte.
  auto tokens = parse(reinterpret_cast<const char*>(u8"ab\n漢<SHIFT><DUMP></SHIFT>\r\n<RET>"));
  std::vector<ScriptToken> expected = {k(0x1D61),
                                       k(0x2D62),
                                       k(0x8A),
                                       k(0xBF),
                                       {ScriptToken::kHold, 0, pc98::kShiftBit},
                                       {ScriptToken::kDump, 0, 0},
                                       {ScriptToken::kRelease, 0, pc98::kShiftBit},
                                       k(key::kRet)};
  EXPECT_EQ(tokens, expected);
}

TEST(KeyScript, ErrorsNameThePlace) {
  // The offset is that of the '<' opening the bad name, so two plain characters before it give
  // byte 2. Five hex digits are refused, where four are accepted above.
  struct Case {
    const char* script;
    const char* message_part;
  } cases[] = {
      {"ab<NOPE>", "unknown key <NOPE> at byte 2"},
      {"<RET", "'<' without '>' at byte 0"},
      {"<F11>", "unknown key <F11>"},
      {"<0x12345>", "unknown key"},
      {"\xff", "not UTF-8 at byte 0"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptToken> tokens;
    std::string error;
    EXPECT_FALSE(pc98::parse_key_script(c.script, &tokens, &error)) << c.script;
    // Only a part of the message is matched, so the wording around it can change freely.
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
  }
}

// Only keys with a variant for the held modifier are replaced. Shift turns kClr into kHome,
// agreeing with <HOME> and <S-HOME> in the script; Return under Shift and a function key under
// GRPH come back as they were.
TEST(KeyScript, HeldModifiersTurnFunctionKeys) {
  EXPECT_EQ(pc98::apply_held(key::f(2), pc98::kShiftBit), key::shift_f(2));
  EXPECT_EQ(pc98::apply_held(key::f(2), pc98::kCtrlBit), key::ctrl_f(2));
  EXPECT_EQ(pc98::apply_held(key::kClr, pc98::kShiftBit), key::kHome);
  EXPECT_EQ(pc98::apply_held(key::kRet, pc98::kShiftBit), key::kRet);
  EXPECT_EQ(pc98::apply_held(key::f(2), pc98::kGrphBit), key::f(2));
}

}  // namespace
