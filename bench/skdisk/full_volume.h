// Full SK floppies for the benchmarks: a raw image whose 71 files of 54
// sectors each fill the data area, built without the disk BIOS.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "sktext/sk_text_encoder.h"

namespace bench_floppy {

inline constexpr int kFiles = skfloppy::kSlotCount;
inline constexpr int kSectorsPerFile = skfloppy::kDataSectors / kFiles;  // 54

// The SK words of a Shift-JIS text as a file's sectors: cut or padded to
// them, the end code in the last word; nullopt when the text cannot be
// encoded.
inline std::optional<std::vector<uint8_t>> file_bytes(const CodeTable& table, const std::string& sjis) {
  std::vector<uint16_t> words;
  SkTextEncoder encoder(table);
  if (encoder.encode(std::span(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size()), words)) return std::nullopt;
  std::vector<uint8_t> data = sk_word_bytes(words);
  data.resize(kSectorsPerFile * 256);
  data[data.size() - 2] = 0xFF;
  data[data.size() - 1] = 0xFF;
  return data;
}

class FullImage {
 public:
  explicit FullImage(const char* volume_name) { skfloppy::fresh_volume(index_, volume_name); }

  // File f (0..kFiles-1) under display_name (NAME-EX), dated 261222, with
  // its kSectorsPerFile sectors of data.
  void add(int f, const char* display_name, const std::vector<uint8_t>& data) {
    auto cchss = [](int linear) { return std::string(skfloppy::cchss_from_linear(linear).data(), 5); };
    skfloppy::LabelSlot slot(index_, f);
    auto s = slot.bytes();
    std::fill(s.begin(), s.end(), ' ');
    slot.set_field(0, "HDR1");
    slot.set_name(*skfloppy::sk_name_from_display(display_name));
    slot.set_field(15, "00");
    slot.set_field(18, "S");
    const int first = skfloppy::kDataFirstLinear + f * kSectorsPerFile;
    const int last = first + kSectorsPerFile - 1;
    slot.set_field(28, cchss(first));
    slot.set_field(33, "1");
    slot.set_field(34, cchss(last));
    slot.set_field(43, "H");
    slot.set_field(47, "261222");
    slot.set_field(74, cchss(last + 1));
    for (int k = 0; k < kSectorsPerFile; ++k) {
      // Sector n of the raw dump: past cylinder 0 head 0's 26 x 128 bytes,
      // tracks of 26 x 256.
      const int n = first + k;
      const size_t offset =
          3328 + static_cast<size_t>((n - 1) / 26 - 1) * 6656 + static_cast<size_t>((n - 1) % 26) * 256;
      std::copy(data.begin() + k * 256, data.begin() + (k + 1) * 256, image_.begin() + static_cast<long>(offset));
    }
  }

  bool write(const std::string& path) {
    auto index = index_;
    skfloppy::to_ebcdic(index);
    std::copy(index.begin(), index.end(), image_.begin());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    return static_cast<bool>(out);
  }

 private:
  std::vector<uint8_t> image_ = std::vector<uint8_t>(1021696, 0);
  std::array<uint8_t, skfloppy::kIndexImageBytes> index_{};
};

}  // namespace bench_floppy
