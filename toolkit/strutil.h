// Small shared helpers: whole files, Shift-JIS upper-casing and
// the fixed-width name fields of the file lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Lead bytes 81h..9Fh and E0h..FCh (the text routines' table).
bool sjis_lead(uint8_t b);

// 1 when exactly n bytes were read / written, else 0.  Paths are DOS paths.
int file_read_all(const char* path, void* buffer, size_t n);
int file_write_all(const char* path, const void* buffer, size_t n);
// The whole file, whatever its size: 1 when it was opened, read to its end
// and closed, else 0.
int file_read_whole(const char* path, std::vector<uint8_t>* bytes);

char* str_upcase_sjis(char* s);

// Kind 1: 11-byte SK name field (8 + '-' + 2); kind 2: 12-byte DOS name
// field (8 + '.' + 3).  dst holds size + 1 bytes.
inline constexpr int kNameKindSk = 1;
inline constexpr int kNameKindDos = 2;
char* name_pad(char* dst, const char* name, int kind);
char* name_unpad(char* dst, const char* field, int kind);
