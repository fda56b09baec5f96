// Terminal input to PC-98 key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/keyboard/keycodes.h"
#include "pc98/keyboard/keymap.h"

namespace {

using pc98::KeyCode;
using pc98::KeyDecoder;
using pc98::KeyEvent;
namespace key = pc98::key;

// Feeds the bytes as one read and keeps only the key events, dropping other kinds such as query
// answers. The decoder is the caller's, so unfinished input and held modifiers carry over from one
// call to the next.
std::vector<KeyCode> keys_of(KeyDecoder& d, const std::string& bytes, bool then_timeout = true) {
  std::vector<KeyEvent> events;
  d.feed(bytes, events);
  // Stands for silence after the read. Without it a lone ESC stays pending, since it may be the
  // start of a longer sequence; tests that split a sequence pass false.
  if (then_timeout) d.timeout(events);
  std::vector<KeyCode> codes;
  for (const KeyEvent& e : events)
    if (e.kind == KeyEvent::kKey) codes.push_back(e.code);
  return codes;
}

TEST(KeyDecoder, TerminalSequencesToKeyCodes) {
  // The modifier parameter is 1 plus a bit mask: 2 is Shift, 5 is Ctrl (1 + 4). Ctrl+a as 97;5
  // thus gives 1D01h, the high byte of plain 'a' with control code 01h below it. In the kitty
  // forms a number after a colon in the modifier field is the event type, and a repeat (2) counts
  // as a key press. 121:89 carries the shifted character beside the base one, and that is the one
  // typed.
  struct Case {
    const char* bytes;
    KeyCode code;
  } cases[] = {
      {"\x1bOP", key::f(1)},
      {"\x1b[15~", key::f(5)},
      {"\x1b[21~", key::f(10)},
      {"\x1b[1;2P", key::shift_f(1)},
      {"\x1b[15;2~", key::shift_f(5)},
      {"\x1b[21;5~", key::ctrl_f(10)},
      {"\x1b[1;5S", key::ctrl_f(4)},
      {"\x1b[[A", key::f(1)},
      {"\x1b[11~", key::f(1)},
      {"\x1b[23~", key::kHelp},
      {"\x1b[24~", key::kStop},
      {"\x1b[5~", key::kRollDown},
      {"\x1b[6~", key::kRollUp},
      {"\x1b[2~", key::kIns},
      {"\x1b[3~", key::kDel},
      {"\x1b[H", key::kClr},
      {"\x1b[1~", key::kClr},
      {"\x1b[1;2H", key::kHome},
      {"\x1b[F", key::kHelp},
      {"\x1b[4~", key::kHelp},
      {"\x1b[A", key::kUp},
      {"\x1bOB", key::kDown},
      {"\x1b[1;5D", key::kLeft},
      {"\x1b[C", key::kRight},
      {"\x7f", key::kBs},
      {"\x08", key::kBs},
      {"\t", key::kTab},
      {"\r", key::kRet},
      {"\x03", key::kCtrlC},
      {"\x1a", key::kCtrlZ},
      {"\x17", key::kCtrlW},
      {" ", key::kSpace},
      {"Y", 0x1559},
      {"y", 0x1579},
      {"\x1b", key::kEsc},
      {"\x1b[27;5;13~", key::kRet},
      // kitty keyboard protocol
      {"\x1b[13u", key::kRet},
      {"\x1b[27u", key::kEsc},
      {"\x1b[127u", key::kBs},
      {"\x1b[97;5u", 0x1D01},
      {"\x1b[121u", 0x1579},
      {"\x1b[121:89;2u", 0x1559},
      {"\x1b[57362u", key::kStop},
      {"\x1b[57412u", key::kPadMinus},
      {"\x1b[57413u", key::kPadPlus},
      {"\x1b[1;1:1P", key::f(1)},
      {"\x1b[13~", key::f(3)},
      {"\x1b[6;1:2~", key::kRollUp},
  };
  for (const Case& c : cases) {
    // A fresh decoder for each case, so that no pending byte or held modifier reaches the next
    // one.
    KeyDecoder d;
    EXPECT_EQ(keys_of(d, c.bytes), std::vector<KeyCode>{c.code}) << testing::PrintToString(std::string(c.bytes));
  }
}

// The three reads ESC, "[1" and "5~" together form ESC [15~, which is F5. Nothing may be emitted
// before the final byte, and pending() tells the caller that a timeout is still needed to settle
// the input.
TEST(KeyDecoder, SequencesSplitAcrossReadsAndLoneEsc) {
  KeyDecoder d;
  EXPECT_TRUE(keys_of(d, "\x1b", false).empty());
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(keys_of(d, "[1", false).empty());
  EXPECT_EQ(keys_of(d, "5~", false), std::vector<KeyCode>{key::f(5)});
  EXPECT_FALSE(d.pending());
  // ESC then nothing in time: the ESC key; two ESCs in one read: two keys.
  EXPECT_EQ(keys_of(d, "\x1b", true), std::vector<KeyCode>{key::kEsc});
  EXPECT_EQ(keys_of(d, "\x1b\x1b", true), (std::vector<KeyCode>{key::kEsc, key::kEsc}));
  // Several keys in one read.
  EXPECT_EQ(keys_of(d, "a\x1b[Ab", false), (std::vector<KeyCode>{0x1D61, key::kUp, 0x2D62}));
}

TEST(KeyDecoder, TypedUtf8BecomesShiftJisBytes) {
  KeyDecoder d;
  // Each Shift-JIS byte is a key of its own with a zero high byte: two for the kanji, one for the
  // half-width kana.
  EXPECT_EQ(keys_of(d, reinterpret_cast<const char*>(u8"漢ｱ")), (std::vector<KeyCode>{0x8A, 0xBF, 0xB1}));
  // A character cut between two reads.
  std::string kana = reinterpret_cast<const char*>(u8"あ");
  // The first of three UTF-8 bytes types nothing; the character appears once the other two arrive.
  EXPECT_TRUE(keys_of(d, kana.substr(0, 1), false).empty());
  EXPECT_EQ(keys_of(d, kana.substr(1), false), (std::vector<KeyCode>{0x82, 0xA0}));
  // Through kitty's associated text as well.
  EXPECT_EQ(keys_of(d, "\x1b[0;;28450u"), (std::vector<KeyCode>{0x8A, 0xBF}));
}

// The modifier field describes the state with the event applied. CTRL pressed while SHIFT is down
// sends 6 (1 + 1 + 4); releasing SHIFT then sends 5 with event type 3, leaving only CTRL. The keys
// returned are ignored here, as only held() matters.
TEST(KeyDecoder, KittyModifiersHeldOnTheirOwn) {
  KeyDecoder d;
  d.set_kitty(true);
  keys_of(d, "\x1b[57441;2u");  // left SHIFT down
  EXPECT_EQ(d.held(), pc98::kShiftBit);
  keys_of(d, "\x1b[57442;6u");  // left CTRL down as well
  EXPECT_EQ(d.held(), pc98::kShiftBit | pc98::kCtrlBit);
  keys_of(d, "\x1b[57441;5:3u");  // SHIFT up
  EXPECT_EQ(d.held(), pc98::kCtrlBit);
  keys_of(d, "\x1b[57442;1:3u");
  EXPECT_EQ(d.held(), 0);
  keys_of(d, "\x1b[57443;3u");  // ALT is GRPH
  EXPECT_EQ(d.held(), pc98::kGrphBit);
  // Releases type nothing.
  EXPECT_TRUE(keys_of(d, "\x1b[97;1:3u").empty());
}

TEST(KeyDecoder, AnswersToTheStartupQueries) {
  KeyDecoder d;
  std::vector<KeyEvent> events;
  // Fed directly, because keys_of would drop both answers. The flags value 31 arrives in the
  // event's third field.
  d.feed("\x1b[?31u\x1b[?62;22c", events);
  // Must stop the test on a mismatch, since the events are indexed below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (KeyEvent{KeyEvent::kKittyFlags, 0, 31}));
  EXPECT_EQ(events[1].kind, KeyEvent::kDeviceAttributes);
}

// Alt with a letter arrives as ESC and that letter in one read. It types nothing but holds a
// modifier for one key: s holds Shift, so the following F1 becomes Shift+F1 and the hold is gone.
TEST(KeyDecoder, AltLatchesALabelLayerUntilTheNextKey) {
  KeyDecoder d;
  EXPECT_TRUE(keys_of(d, "\x1bs").empty());
  EXPECT_EQ(d.held(), pc98::kShiftBit);
  EXPECT_EQ(keys_of(d, "\x1bOP"), std::vector<KeyCode>{key::shift_f(1)});
  EXPECT_EQ(d.held(), 0);
  // The literal is in two pieces because 'c' is a hex digit and would otherwise be taken into the
  // \x escape.
  keys_of(d,
          "\x1b"
          "c");
  EXPECT_EQ(d.held(), pc98::kCtrlBit);
  keys_of(d,
          "\x1b"
          "c");  // the same latch again drops it
  EXPECT_EQ(d.held(), 0);
  keys_of(d, "\x1bg");
  EXPECT_EQ(keys_of(d, "x"), std::vector<KeyCode>{0x2A78});  // other keys pass unchanged
  EXPECT_EQ(d.held(), 0);
  // Shift on arrows in plain xterm mode leaves nothing held.
  keys_of(d, "\x1b[1;2A");
  EXPECT_EQ(d.held(), 0);
}

TEST(KeyDecoder, TerminfoSequencesComeFirst) {
  KeyDecoder d;
  d.add_sequence("\x1b[25~", key::shift_f(1));  // e.g. the Linux console's kf13
  EXPECT_EQ(keys_of(d, "\x1b[25~"), std::vector<KeyCode>{key::shift_f(1)});
  // This prefix fits both the added sequence and the built-in ESC [2~, so nothing is decided yet.
  // The '~' in the next read then gives INS: an added sequence must not swallow shorter ones that
  // share its start.
  EXPECT_EQ(keys_of(d, "\x1b[2", false), std::vector<KeyCode>{});
  EXPECT_EQ(keys_of(d, "~", false), std::vector<KeyCode>{key::kIns});
}

}  // namespace
