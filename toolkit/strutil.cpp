// Shift-JIS upper-casing and the fixed-width name fields.
#include "toolkit/strutil.h"

#include <cstring>
#include <span>

#include "pc98/text/sjis.h"

bool sjis_lead(uint8_t b) { return pc98::sjis::is_lead(b); }

char* str_upcase_sjis(char* s) {
  pc98::sjis::upcase_ascii(std::span<char>(s, std::strlen(s)));
  return s;
}

char* name_pad(char* dst, const char* name, int kind) {
  const int size = kind == kNameKindDos ? 12 : 11;
  std::memset(dst, ' ', static_cast<size_t>(size));
  dst[size] = '\0';
  int pos = 0, budget = size;
  for (const char* p = name; *p && budget > 0; ++p) {
    if (*p == '-' || *p == '.') {
      pos = 8;
      budget = kind == kNameKindDos ? 4 : 3;
    }
    if (pos >= size) break;
    dst[pos++] = *p;
    --budget;
  }
  dst[size] = '\0';
  return dst;
}

char* name_unpad(char* dst, const char* field, int kind) {
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    char c = field[i];
    if (c == ' ' || c == '.' || c == '-' || c == '\0') break;
    dst[n++] = c;
  }
  // A field shorter than the base name ends before the separator.
  if (std::memchr(field, '\0', 8) == nullptr) {
    const int extension = kind == kNameKindDos ? 4 : 3;
    for (int i = 8; i < 8 + extension; ++i) {
      char c = field[i];
      if (c == '\0') break;
      // A one-character SK extension is stored right-aligned (" 1"): its
      // blank is not the end of the name.
      if (c == ' ' && !(kind == kNameKindSk && i == 9 && field[10] != ' ' && field[10] != '\0')) break;
      if (c != ' ') dst[n++] = c;
    }
  }
  dst[n] = '\0';
  if (n > 0 && (dst[n - 1] == '-' || dst[n - 1] == '.')) dst[--n] = '\0';
  return dst;
}
