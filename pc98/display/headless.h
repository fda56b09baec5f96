// Headless runs: keys from a script, the screen dumped as text.
//
// Script notation (UTF-8): characters are typed as they are (text beyond
// ASCII becomes Shift-JIS, one key per byte); line breaks are ignored, so a
// script may be spread over lines.  Names in angle brackets, any case:
//   <RET> <ESC> <TAB> <BS> <SPACE> <INS> <DEL> <UP> <DOWN> <LEFT> <RIGHT>
//   <ROLLUP> <ROLLDOWN> <HOME> (the HOME/CLR key) <S-HOME> <HELP> <STOP>
//   <PAD-> <PAD+> <F1>..<F10> <S-F1>..<S-F10> <C-F1>..<C-F10> <C-a>..<C-z>
//   <0xNNNN> any key code, <LT> a '<',
//   <SHIFT> <CTRL> <GRPH> hold a modifier, </SHIFT> </CTRL> </GRPH> let go
//   (while held, <Fn> gives the SHIFT+ or CTRL+ code),
//   <DUMP> append the screen to the dump file.
// With PC98_TRACE set, every key taken and every bell is noted on stderr.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc98/display/frontend.h"

namespace pc98 {

struct ScriptToken {
  enum Kind : uint8_t { kKey, kHold, kRelease, kDump } kind = kKey;
  KeyCode code = 0;      // kKey
  uint8_t modifier = 0;  // kHold / kRelease: kShiftBit, kCtrlBit or kGrphBit
  bool operator==(const ScriptToken&) const = default;
};

// False and *error set (naming the byte offset) on a name it does not know.
bool parse_key_script(std::string_view script, std::vector<ScriptToken>* tokens, std::string* error);

// The key a script key gives while `held` modifiers are down.
KeyCode apply_held(KeyCode code, uint8_t held);

}  // namespace pc98
