// A good SK volume damaged as the input says, read as skdisk reads it:
// every file's text and data, every sector's readability and the label
// check, salvage of damaged files, texts found by their content and the
// runs of deleted files.  A read that fails must say why; nothing may crash
// or read out of bounds.
//
// Input: a count N, N groups of three bytes - track, sector, damage (CRC
// error, short data, no data, sector dropped, track dropped, the other
// density) - then bytes laid over cylinder 0 (EBCDIC, as on the disk; a
// byte 0 keeps the good one).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "codetable/sample_table.h"
#include "pc98/disk/image_store.h"
#include "skdisk/fsck.h"
#include "skdisk/image_volume.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "skfloppy/writer.h"
#include "sktext/text_carver.h"
#include "sktext/undelete.h"

namespace {

constexpr int kFiles = 4;

pc98::DiskImage good_volume() {
  pc98::DiskImage image;
  image.format = pc98::ImageFormat::kD88;
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  skfloppy::fresh_volume(index, "FUZZ");
  // Four files of 30 sectors each, back to back from 01001.
  for (int f = 0; f < kFiles; ++f) {
    skfloppy::SkName name;
    name.fill(' ');
    name[0] = 'F';
    name[1] = static_cast<char>('0' + f);
    const int first = skfloppy::kDataFirstLinear + 30 * f;
    skfloppy::build_file_label(skfloppy::LabelSlot(index, f), name, 0, first, first + 29, {2026, 12, 25, 0, 0, 0, 0});
  }
  skfloppy::to_ebcdic(index);
  size_t at = 0;
  for (int t = 0; t < pc98::kImageTracks; ++t) {
    const bool fm = t == 0;
    for (int r = 1; r <= 26; ++r) {
      pc98::ImageSector s;
      s.c = static_cast<uint8_t>(t / 2);
      s.h = static_cast<uint8_t>(t % 2);
      s.r = static_cast<uint8_t>(r);
      s.n = fm ? 0 : 1;
      s.mfm = !fm;
      const size_t size = fm ? 128 : 256;
      if (t < 2) {
        s.data.assign(index.begin() + static_cast<long>(at), index.begin() + static_cast<long>(at + size));
        at += size;
      } else {
        // Words the sample table maps, a line end now and then.
        for (size_t i = 0; i < size; i += 2) {
          const uint16_t w = (i / 2) % 40 == 39 ? 0x1000 : static_cast<uint16_t>(0x2330 + (i / 2 + r) % 10);
          s.data.push_back(static_cast<uint8_t>(w >> 8));
          s.data.push_back(static_cast<uint8_t>(w));
        }
      }
      image.tracks[static_cast<size_t>(t)].sectors.push_back(s);
    }
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pc98::DiskImage kGood = good_volume();
  static const CodeTable kTable = [] {
    CodeTable t;
    const auto bytes = build_sample_table();
    t.load_image(bytes);
    return t;
  }();
  pc98::DiskImage image = kGood;
  if (size == 0) return 0;
  const size_t damages = std::min<size_t>(data[0], (size - 1) / 3);
  for (size_t i = 1; i < 1 + 3 * damages; i += 3) {
    auto& track = image.tracks[data[i] % pc98::kImageTracks];
    if (track.sectors.empty()) continue;
    const size_t k = data[i + 1] % track.sectors.size();
    pc98::ImageSector& s = track.sectors[k];
    switch (data[i + 2] % 6) {
      case 0: s.crc_error = true; break;
      case 1: s.data.resize(s.data.size() / 2); break;
      case 2: s.data.clear(); break;
      case 3: track.sectors.erase(track.sectors.begin() + static_cast<long>(k)); break;
      case 4: track.sectors.clear(); break;
      case 5: s.mfm = !s.mfm; break;
    }
  }
  const uint8_t* overlay = data + 1 + 3 * damages;
  const size_t overlay_size = size - 1 - 3 * damages;
  size_t at = 0;
  for (int head = 0; head < 2; ++head)
    for (pc98::ImageSector& s : image.tracks[static_cast<size_t>(head)].sectors)
      for (uint8_t& b : s.data) {
        if (at < overlay_size && overlay[at] != 0) b = overlay[at];
        ++at;
      }

  skdisk::ImageVolume volume;
  volume.adopt(image);
  if (!volume.read_index()) {
    (void)volume.index_error();
    return 0;
  }
  (void)skdisk::check_volume(volume.index());
  std::string text, error;
  std::vector<uint8_t> bytes;
  for (int s : skdisk::file_slots(volume.index())) {
    const skfloppy::LabelSlot slot(volume.index(), s);
    error.clear();
    if (!volume.read_text(kTable, slot.name(), &text, &error, s) && error.empty()) std::abort();
    error.clear();
    if (!volume.read_data(slot.name(), &bytes, &error) && error.empty()) std::abort();
    if (bytes.size() > size_t{4004} * 256) std::abort();
    // What fails to read is damage, and salvage gives what reads: the
    // whole text when nothing is lost.
    const bool whole_read = volume.read_text(kTable, slot.name(), &text, &error, s);
    const skdisk::FileDamage damage = volume.file_damage(s);
    if (whole_read && !damage.whole()) std::abort();
    std::string salvaged;
    skdisk::FileDamage salvage_damage;
    if (volume.salvage_text(kTable, s, &salvaged, &salvage_damage, &error)) {
      if (salvage_damage.sectors != damage.sectors) std::abort();
      if (whole_read && volume.file_damage(s).whole() && salvaged != text) std::abort();
    }
  }
  const auto reader = [&](int linear, std::span<uint8_t, skfloppy::kMfmSectorBytes> out) {
    return volume.read_sector(linear, out) == 0;
  };
  const auto labels = sktext::known_extents(volume.index());
  for (const auto& t : sktext::carve_texts(reader, kTable, labels))
    if (t.first > t.last || t.confidence < 0 || t.confidence > 1) std::abort();
  std::vector<DeletedRun> runs;
  find_deleted_runs(
      volume.index(),
      [&](int linear, std::span<uint8_t, 256> out) {
        return volume.read_sector(linear, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
      },
      &runs);
  for (const DeletedRun& run : runs) (void)proposed_undelete_name(volume.index(), run);
  for (const auto& run : volume.unreadable(1, skfloppy::kLinearMax))
    if (run.first > run.last || run.status == 0) std::abort();
  return 0;
}
