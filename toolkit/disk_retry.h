// The retry dialog of SK floppy transfers on the last text row: the message
// of a BIOS status class (or the caller's own) with the drive letter of the
// unit, a beep, and <RET> to retry or <ESC> to give up.  Programs install it
// as the SK floppy library's retry handler.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The dialog for a failed transfer with status on unit: true to retry
// (RET), false to give up (ESC).  The message is that of the status class
// (not ready, write-protected, any other: no SK floppy).
bool disk_retry_dialog(uint8_t unit, uint8_t status);
// The same for a program that may run unattended: then the message, drive
// letter in place, also goes to standard error (nobody sees the screen).
bool disk_retry_dialog_noted(uint8_t unit, uint8_t status);
// The same dialog with a message of the caller's own (Shift-JIS, 80 bytes
// at most), whose "*" is replaced by the drive letter of unit.
bool disk_message_dialog(uint8_t unit, const char* message);
// The message of a status class, with "*" where the drive letter goes.
const char* disk_retry_message(uint8_t status);

// The messages of SK floppy work the libraries give as reasons, worded for
// the screen (Shift-JIS, "*" where the drive letter goes).
enum class FloppyMessage {
  kNoFloppy,
  kWriteProtected,
  kNotSkFloppy,
  kFileNotFound,
  kSameName,   // <ESC> another name, <RET> overwrite
  kIndexFull,  // no free label slot
  kDiskFull,
};
const char* floppy_message_text(FloppyMessage message);
// The text with the drive letter of unit in place ("?" when no drive has it).
std::string floppy_message_for(uint8_t unit, FloppyMessage message);
// The dialog with that message: true for <RET>, false for <ESC>.
bool floppy_message_dialog(uint8_t unit, FloppyMessage message);
// The message of a BIOS status class.
FloppyMessage floppy_message_of_status(uint8_t status);
// The prompt box for another SK name after a file of the same name: false
// for <ESC>.  typed receives what was typed, upper-cased; accepts tells a
// name that may be taken.
bool other_name_prompt(std::span<char, 12> typed, int (*accepts)(char* text));
