// Writes the sample code table SK78A.TBL (the rule is in sample_table.cpp).
// Usage: gen_sample_table OUTPUT-FILE
#include <cstdio>
#include <fstream>

#include "codetable/sample_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: gen_sample_table OUTPUT-FILE\n", stderr);
    return 2;
  }
  auto table = build_sample_table();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "gen_sample_table: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
