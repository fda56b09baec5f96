// The sample code table "SK78A.TBL" shipped for the demo and the tests.  It is
// not a real phototypesetter's table: it gives every JIS X 0208 character,
// NEC's special characters of row 13 (①, Ⅰ, ㍉ ...) and every single-byte
// character a distinct SK code by the rule written at the top of
// sample_table.cpp, so that a text taken to SK and back comes out the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codetable/code_table.h"

// The whole 60,706-byte file image.
std::array<uint8_t, kCodeTableSize> build_sample_table();

// Does the sample rule leave this SK code unassigned because the decoder
// gives it a fixed meaning or brackets it as a class word?
bool sample_table_reserved(uint16_t sk_code);

// The gaiji numbers of the sample table and what they stand for.
struct SampleGaiji {
  int number;
  uint16_t jis;   // the JIS character that is written through this gaiji
  bool sk_entry;  // true: the entry names the SK code of `jis` instead
};
std::span<const SampleGaiji> sample_table_gaiji();
