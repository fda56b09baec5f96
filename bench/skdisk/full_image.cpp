// A full SK floppy as a raw image: 71 text files filling the data area,
// encoded from a Japanese text through the sample table.
// Usage: skdisk_full_image IMAGE
#include <cstdio>
#include <string>

#include "bench/skdisk/full_volume.h"
#include "codetable/sample_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: skdisk_full_image IMAGE\n", stderr);
    return 2;
  }
  CodeTable table;
  const auto sample = build_sample_table();
  table.load_image(sample);
  // 日本語のテキスト、ｶﾀｶﾅ ABC 123 CR LF
  const std::string line =
      "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\xB6\xC0\xB6\xC5 ABC 123\r\n";
  std::string text;
  while (text.size() < bench_floppy::kSectorsPerFile * 256) text += line;
  const auto data = bench_floppy::file_bytes(table, text);
  if (!data) return 1;
  bench_floppy::FullImage image("FULL");
  for (int f = 0; f < bench_floppy::kFiles; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d-01", f);
    image.add(f, name, *data);
  }
  return image.write(argv[1]) ? 0 : 1;
}
