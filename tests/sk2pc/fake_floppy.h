// An SK floppy in memory behind a disk-BIOS-shaped call: cylinder 0 made
// from the fresh volume template, file labels and data sectors added by
// the tests, and scripted statuses to answer before the real transfer.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

namespace sktest {

struct DiskCallRecord {
  uint8_t command, cylinder, head, sector;
  size_t bytes;
};

class FakeFloppy {
 public:
  FakeFloppy() : data(static_cast<size_t>(77 * 52 + 1) * 256, 0) { skfloppy::fresh_volume(index, "SAMPLE"); }

  // A file label in slot: name10 is the ten stored bytes; begin/end of data
  // as CCHSS text.
  void label(int slot, const std::string& name10, const std::string& begin, const std::string& end_of_data,
             const char* id = "HDR1") {
    uint8_t* r = &index[static_cast<size_t>(skfloppy::slot_offset(slot))];
    std::memset(r, ' ', 128);
    std::memcpy(r, id, 4);
    std::memcpy(r + 5, name10.data(), 10);
    std::memcpy(r + 15, "03", 2);
    std::memcpy(r + 28, begin.data(), 5);
    std::memcpy(r + 74, end_of_data.data(), 5);
  }
  // Bytes of the data area from a linear sector on.
  void put(int linear, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(linear) * 256);
  }

  uint8_t operator()(const pc98::DiskRequest& r) {
    calls.push_back({r.command, r.cylinder, r.head, r.sector, r.buffer.size()});
    if (!statuses.empty()) {
      uint8_t s = statuses.front();
      statuses.pop_front();
      if (s != 0) return s;
    }
    if (dos_floppy && r.cylinder == 0 && r.head == 0) return pc98::disk_status::kMissingAddressMark;
    bool fm = r.cylinder == 0 && r.head == 0;
    bool mfm = (r.command & pc98::disk_cmd::kMfmFlag) != 0;
    if (fm == mfm || r.length_code != (fm ? 0 : 1)) return pc98::disk_status::kMissingAddressMark;
    if (r.cylinder >= 77 || r.head > 1 || r.sector < 1) return pc98::disk_status::kNoData;
    size_t sector_bytes = fm ? 128 : 256;
    if (r.buffer.size() % sector_bytes != 0 || r.sector - 1 + r.buffer.size() / sector_bytes > 26)
      return pc98::disk_status::kNoData;
    if (r.cylinder == 0) {
      std::array<uint8_t, 9984> e = index;
      skfloppy::to_ebcdic(e);
      size_t at = (fm ? 0 : 3328) + static_cast<size_t>(r.sector - 1) * sector_bytes;
      std::copy_n(e.begin() + static_cast<long>(at), r.buffer.size(), r.buffer.begin());
    } else {
      size_t linear = static_cast<size_t>(r.cylinder * 52 + r.head * 26 + r.sector);
      std::copy_n(data.begin() + static_cast<long>(linear * 256), r.buffer.size(), r.buffer.begin());
    }
    return 0;
  }

  std::array<uint8_t, 9984> index{};
  std::vector<uint8_t> data;  // indexed by linear sector number * 256
  std::deque<uint8_t> statuses;
  std::vector<DiskCallRecord> calls;
  bool dos_floppy = false;
};

}  // namespace sktest
