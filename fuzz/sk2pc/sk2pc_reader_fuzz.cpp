// A random cylinder 0 and data area behind the SK file reader: opening by
// name and reading to the end must finish, read only what the BIOS was
// asked for and ask only for sectors of the disk.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "sktext/sk_file_reader.h"

namespace {

constexpr size_t kIndex = 9984;
constexpr size_t kTrack = 26 * 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    pc98::boot_for_test();
    return true;
  }();
  (void)booted;
  if (size < 5) return 0;
  // Byte 0: statuses and answers; byte 1: the slot whose name is asked for;
  // bytes 2-4: an extent written into it (bit 2 of byte 0); then cylinder 0
  // (EBCDIC, as on the disk), then the data area from cylinder 1 on.
  const uint8_t status_seed = data[0];
  const int slot = data[1] % 71;
  std::vector<uint8_t> disk(data + 5, data + size);
  disk.resize(std::max(disk.size(), kIndex), 0x40);
  uint8_t* label = &disk[896 + 128 * static_cast<size_t>(slot)];
  label[0] = skfloppy::to_ebcdic('H');
  if (status_seed & 4) {
    auto put = [&](int at, int linear) {
      auto cchss = skfloppy::cchss_from_linear(linear);
      for (int i = 0; i < 5; ++i)
        label[at + i] = skfloppy::to_ebcdic(static_cast<uint8_t>(cchss[static_cast<size_t>(i)]));
    };
    const int begin = 53 + (data[2] << 8 | data[3]) % 3848;
    put(28, begin);
    put(74, begin + 1 + data[4] % 200);
  }
  char name[10];
  for (int i = 0; i < 10; ++i) name[i] = static_cast<char>(skfloppy::to_ascii(label[5 + i]));
  if (name[9] == ' ') std::swap(name[8], name[9]);  // the reader moves it back
  int calls = 0;

  auto bios = [&](const pc98::DiskRequest& r) -> uint8_t {
    if (++calls > 4000) std::abort();  // one call per track and a few retries at most
    if (r.cylinder >= 77 || r.head > 1 || r.sector < 1 || r.sector > 26) std::abort();
    if (status_seed & 1 && calls == 2) return static_cast<uint8_t>(status_seed & 0xF0);
    const bool fm = r.cylinder == 0 && r.head == 0;
    const size_t sector_bytes = fm ? 128 : 256;
    // The rest of a track, or after a failed one the wanted sector alone.
    if (r.buffer.size() != (27 - r.sector) * sector_bytes && r.buffer.size() != sector_bytes && !(r.cylinder == 0))
      std::abort();
    size_t at = r.cylinder == 0 ? (fm ? 0 : 3328) + (r.sector - 1) * sector_bytes
                                : kIndex + (static_cast<size_t>(r.cylinder - 1) * 2 + r.head) * kTrack +
                                      (r.sector - 1) * sector_bytes;
    for (size_t i = 0; i < r.buffer.size(); ++i) r.buffer[i] = at + i < disk.size() ? disk[at + i] : 0;
    return 0;
  };
  int dialogs = 0;
  auto dialog = [&](SkReadMessage, uint8_t) { return ++dialogs < 3 && (status_seed & 2); };

  SkFileReader reader(bios, dialog);
  if (reader.checkDrive(0x90) != 0) return 0;
  if (reader.open(0x90, std::span<const char, 10>(name, 10)) != 0) return 0;
  size_t bytes = 0;
  while (reader.nextByte() >= 0)
    if (++bytes > 4004u * 256) std::abort();
  reader.close();
  return 0;
}
