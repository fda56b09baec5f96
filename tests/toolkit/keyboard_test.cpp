/*
 * Checks how keys reach the toolkit on its two paths: con_getkey, which reads console input after
 * fkey_install has loaded the toolkit's key strings, and kbd_get, which returns raw key codes.
 * Tests queue keys in the front end and compare the codes that come out. The install and hook
 * calls change shared machine state, and their counterparts must put it back.
 */
#include "toolkit/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos_console.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { fe = &pc98::boot_for_test(); }
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(KeyboardTest, FunctionKeysAreSwallowedByConsoleInput) {
  fkey_install();
  fe->push({key::f(3), key::key_of_char('a')});
  EXPECT_EQ(con_getkey(), 'a');
  fe->push({key::shift_f(10), key::kRet});
  EXPECT_EQ(con_getkey(), 0x0D);
  // Function keys in a row: none of their strings' letters reaches the line.
  for (auto keys : {std::vector<KeyCode>{key::f(1), key::f(1), key::f(5), key::f(5)},
                    std::vector<KeyCode>{key::f(5), key::f(6)}, std::vector<KeyCode>{key::f(3), key::shift_f(3)},
                    std::vector<KeyCode>{key::shift_f(10), key::f(10), key::shift_f(1)},
                    std::vector<KeyCode>{key::ctrl_f(1), key::ctrl_f(5), key::f(2)}}) {
    for (KeyCode k : keys) fe->push(k);
    // The x is a marker: if a letter of a function key's string got through, con_getkey would
    // return that letter first.
    fe->push(key::key_of_char('x'));
    EXPECT_EQ(con_getkey(), 'x') << std::hex << keys.front();
  }
}

TEST_F(KeyboardTest, CursorKeysArriveAsControlCodes) {
  fkey_install();
  struct Case {
    KeyCode key;
    uint16_t code;
  };
  // The values are ASCII control codes, so a cursor key and a CTRL letter share one: up is 0x05,
  // the same as CTRL+E, and left is 0x13, the same as CTRL+S.
  for (Case c : {Case{key::kRight, 0x04}, Case{key::kUp, 0x05}, Case{key::kDel, 0x07}, Case{key::kBs, 0x08},
                 Case{key::kTab, 0x09}, Case{key::kRet, 0x0D}, Case{key::kIns, 0x0F}, Case{key::kRollDown, 0x12},
                 Case{key::kLeft, 0x13}, Case{key::kDown, 0x18}, Case{key::kHome, 0x19}, Case{key::kEsc, 0x1B},
                 Case{key::kRollUp, 0x03}, Case{key::kClr, 0x1A}, Case{key::kHelp, 0x01}}) {
    fe->push(c.key);
    EXPECT_EQ(con_getkey(), c.code) << std::hex << c.key;
  }
}

TEST_F(KeyboardTest, KanjiArrivesAsOneTwoByteCode) {
  fkey_install();
  fe->type("漢");
  // The Shift JIS lead byte 0x8A is in the high half and the trail byte 0xBF in the low half.
  EXPECT_EQ(con_getkey(), 0x8ABF);
}

TEST_F(KeyboardTest, EndRestoresTheUsersStrings) {
  std::array<uint8_t, kFkeyTableSize> user{};
  user[0] = 'C';
  user[1] = '1';
  // The user's strings must be in place before fkey_install, which saves the table it replaces.
  pc98::dos_fkey_write(user);
  fkey_install();
  // Proves that the table really changed; without this the final comparison would also pass if
  // install did nothing.
  EXPECT_EQ(pc98::state().keyboard.fkey_table[0], 0x06);
  fkey_restore();
  std::array<uint8_t, kFkeyTableSize> now{};
  pc98::dos_fkey_read(now);
  EXPECT_EQ(now, user);
}

TEST_F(KeyboardTest, StopKeyIsHarmlessWhileHooked) {
  stop_key_hook();
  fe->push({key::kStop, key::kRet});
  // While hooked, STOP is dropped and the read goes on to RET; after unhooking it comes through as
  // a key.
  EXPECT_EQ(kbd_get(), key::kRet);
  stop_key_unhook();
  fe->push(key::kStop);
  EXPECT_EQ(kbd_get(), key::kStop);
}

TEST(KeyCodes, LettersCarryTheirCase) {
  // The high byte identifies the key and the low byte the character: Y and y share 0x15 and differ
  // in 0x59 and 0x79.
  EXPECT_EQ(key::key_of_char('Y'), 0x1559);
  EXPECT_EQ(key::key_of_char('y'), 0x1579);
  EXPECT_EQ(key::key_of_char('N'), 0x2E4E);
  EXPECT_EQ(key::key_of_char('n'), 0x2E6E);
  EXPECT_EQ(key::key_of_char('\x17'), key::kCtrlW);
  EXPECT_EQ(key::key_of_char('\x1A'), key::kCtrlZ);
  EXPECT_EQ(key::key_of_char(' '), key::kSpace);
}

}  // namespace

namespace {

// A loop that polls for a key would hang a test whose queue is empty. Enough idle polls therefore
// end in the same exception as a blocking read; the test fixes no exact limit, just that 1000
// suffice.
TEST_F(KeyboardTest, PollingForAKeyThatCannotComeEndsLikeWaiting) {
  // Polls with the screen changing in between are work going on...
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(pc98::kbd_sense(nullptr));
    pc98::machine().touch();
  }
  // ...polls with nothing drawn in between are waiting.
  EXPECT_THROW(for (int i = 0; i < 1000; ++i) pc98::kbd_sense(nullptr), pc98::KeysExhausted);
}

}  // namespace
