/*
 * Builds one intact floppy image with the skdisk commands, loads it back as a base, and derives
 * the damaged images from it. Sector damage edits a copy of the base in memory, label damage goes
 * through a readable copy of cylinder 0, and container damage changes or cuts bytes that are
 * already serialised. A few files are plain junk. Each file is entered in the returned list with a
 * description as it is written. The random kinds draw from one seeded generator in turn, so adding
 * or moving one changes the contents of those after it.
 */
#include "tests/corpus/damaged_images.h"

#include <array>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pc98/disk/image_store.h"
#include "skdisk/skdisk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "tests/support/files.h"

namespace corpus {

namespace {

namespace fs = std::filesystem;
using skfloppy::IndexImage;
using skfloppy::LabelSlot;
namespace label = skfloppy::label;

// Runs a skdisk command inside this process and turns a non-zero result into an exception carrying
// its error text. args must hold at least the verb, since args[0] goes into the message.
void sk(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  if (skdisk::run(args, out, err) != 0) throw std::runtime_error("skdisk " + args[0] + ": " + err.str());
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line of text number " + std::to_string(i) + "\r\n";
  return text;
}

// Cylinder 0 of an image in readable form, and back.
std::array<uint8_t, skfloppy::kIndexImageBytes> index_of(const pc98::DiskImage& image) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  size_t at = 0;
  // Joins the sectors of head 0 and then head 1 in stored order. set_index cuts the bytes up again
  // in the same order and by the same sector sizes, so the two must stay in step.
  for (int head = 0; head < 2; ++head)
    for (const pc98::ImageSector& s : image.track(0, head)->sectors) {
      std::copy(s.data.begin(), s.data.end(), index.begin() + static_cast<long>(at));
      at += s.data.size();
    }
  skfloppy::to_ascii(index);
  return index;
}

// The index is taken by value, so converting it to EBCDIC leaves the caller's readable copy alone.
void set_index(pc98::DiskImage& image, std::array<uint8_t, skfloppy::kIndexImageBytes> index) {
  skfloppy::to_ebcdic(index);
  size_t at = 0;
  for (int head = 0; head < 2; ++head)
    for (pc98::ImageSector& s : image.track(0, head)->sectors) {
      std::copy_n(index.begin() + static_cast<long>(at), s.data.size(), s.data.begin());
      at += s.data.size();
    }
}

// IndexImage refers to the bytes of the local index, so what edit changes is there when set_index
// writes them back.
void edit_labels(pc98::DiskImage& image, const std::function<void(IndexImage)>& edit) {
  auto index = index_of(image);
  edit(index);
  set_index(image, index);
}

// The sector of linear number n.
pc98::ImageSector& sector(pc98::DiskImage& image, int n) {
  // Sector numbers start at 1 and the vector at 0. at() throws if the track has fewer sectors than
  // expected.
  const auto a = skfloppy::address_from_linear(n);
  return image.track(a.cylinder, a.head)->sectors.at(static_cast<size_t>(a.sector - 1));
}

int slot_of(const pc98::DiskImage& image, const char* display) {
  auto index = index_of(image);
  return skfloppy::find_file(index, *skfloppy::sk_name_from_display(display));
}

// The optional results are dereferenced unchecked, so this is for names known to be on an intact
// image; it is called on the base before any damage.
int begin_of(const pc98::DiskImage& image, const char* display) {
  auto index = index_of(image);
  return *LabelSlot(index, slot_of(image, display)).extent_begin();
}

// The extension of path picks the container, so the same damage can be stored as .d88, .imd or
// .img. The image is a copy, and setting its format does not reach the caller.
void save(const fs::path& path, pc98::DiskImage image) {
  image.format = pc98::image_format_for(path.string());
  std::string error;
  const auto bytes = pc98::serialise_image(image, &error);
  if (!bytes) throw std::runtime_error(path.string() + ": " + error);
  test::write_file(path, std::string(bytes->begin(), bytes->end()));
}

}  // namespace

std::vector<DamagedImage> write_damaged_images(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path good = dir / "good.d88";
  // Removes the volume of an earlier run so that mkfs starts without one.
  fs::remove(good);
  sk({"mkfs", "-V", "CORPUS", good.string()});
  // The order matters: the label edits below address these files as slots 0, 1 and 2. Three lines
  // make 3 * 23 = 69 bytes, which lets A-01 fit in one sector, while 800 lines spread BIG-01 over
  // several tracks.
  const std::vector<std::pair<const char*, int>> files = {{kSmallFile, 3}, {kBigFile, 800}, {kLastFile, 60}};
  for (const auto& [name, lines] : files) {
    const fs::path text = dir / "text.tmp";
    test::write_file(text, numbered_lines(lines));
    sk({"put", good.string(), text.string(), name});
    fs::remove(text);
  }
  std::string error;
  const auto loaded = pc98::load_image_file(good.string(), &error);
  if (!loaded) throw std::runtime_error(error);
  const pc98::DiskImage base = loaded->image;
  const int small = begin_of(base, kSmallFile), big = begin_of(base, kBigFile), last = begin_of(base, kLastFile);

  std::vector<DamagedImage> written = {{"good.d88", "no damage"}};
  auto make = [&](const std::string& name, const std::string& what,
                  const std::function<void(pc98::DiskImage&)>& damage) {
    // Starting from a fresh copy of the base keeps one kind of damage out of the next image.
    pc98::DiskImage image = base;
    damage(image);
    save(dir / name, image);
    written.push_back({name, what});
  };
  auto labels = [&](const std::string& name, const std::string& what, const std::function<void(IndexImage)>& edit) {
    make(name, what, [&](pc98::DiskImage& image) { edit_labels(image, edit); });
  };
  auto track_of = [](int linear) { return skfloppy::address_from_linear(linear); };

  make("missing-track.d88", "a track inside BIG-01 unformatted", [&](pc98::DiskImage& image) {
    // BIG-01 begins at 01002 and a track has 26 sectors, so 40 sectors on is 01116: the whole of
    // cylinder 1, head 1 is cleared.
    const auto a = track_of(big + 40);
    image.track(a.cylinder, a.head)->sectors.clear();
  });
  make("crc-error.d88", "a sector of BIG-01 with a CRC error",
       [&](pc98::DiskImage& image) { sector(image, big + 60).crc_error = true; });
  // Just the data shrinks to 100 bytes; the size code n keeps its value, so the two disagree.
  make("short-sector.d88", "a sector of BIG-01 shorter than its size code",
       [&](pc98::DiskImage& image) { sector(image, big + 70).data.resize(100); });
  make("missing-sector.d88", "a sector of LAST-01 missing from its track", [&](pc98::DiskImage& image) {
    const auto a = track_of(last + 2);
    auto& sectors = image.track(a.cylinder, a.head)->sectors;
    sectors.erase(sectors.begin() + a.sector - 1);
  });
  make("wrong-density.d88", "the track of A-01 in single density", [&](pc98::DiskImage& image) {
    const auto a = track_of(small);
    // The whole track changes, so the first sectors of BIG-01, which share it with A-01, are hit
    // as well. Size code 0 stands for 128 bytes, hence the resize.
    for (pc98::ImageSector& s : image.track(a.cylinder, a.head)->sectors) {
      s.mfm = false;
      s.n = 0;
      s.data.resize(128);
    }
  });
  make("error-sector.imd", "a sector of LAST-01 stored as a data error",
       [&](pc98::DiskImage& image) { sector(image, last + 5).crc_error = true; });
  make("unavailable-sector.imd", "the sector of A-01 stored without data",
       [&](pc98::DiskImage& image) { sector(image, small).data.clear(); });
  make("no-cylinder0.d88", "cylinder 0 unformatted",
       [&](pc98::DiskImage& image) { image.track(0, 0)->sectors.clear(); });
  make("cylinder0-crc.d88", "a label sector with a CRC error",
       [&](pc98::DiskImage& image) { image.track(0, 1)->sectors.at(3).crc_error = true; });
  labels("no-data-label.img", "LAST-01's end of data at its beginning", [&](IndexImage i) {
    // An end of data equal to the beginning of the extent describes a file with nothing in it.
    LabelSlot(i, 2).set_field(label::kEndOfData, std::string(LabelSlot(i, 2).field(label::kExtentBegin, 5)));
  });
  labels("garbage-extent.img", "A-01's extent no sector address", [&](IndexImage i) {
    LabelSlot(i, 0).set_field(label::kExtentBegin, "0A001");
    LabelSlot(i, 0).set_field(label::kEndOfData, "\xFF\x01 9Z");
  });
  labels("extent-in-cylinder0.img", "A-01's extent on cylinder 0", [&](IndexImage i) {
    // Addresses are five digits: two for the cylinder, one for the head, two for the sector. 00001
    // to 00126 therefore covers all of cylinder 0, where the labels themselves are.
    LabelSlot(i, 0).set_field(label::kExtentBegin, "00001");
    LabelSlot(i, 0).set_field(label::kEndOfData, "00126");
  });
  labels("extent-past-disk.img", "LAST-01's end of data past the disk", [&](IndexImage i) {
    // Cylinder 99 does not exist on this floppy, whose last cylinder is 76.
    LabelSlot(i, 2).set_field(label::kExtentEnd, "99126");
    LabelSlot(i, 2).set_field(label::kEndOfData, "99126");
  });
  labels("duplicate-names.d88", "BIG-01's name on LAST-01 too",
         [&](IndexImage i) { LabelSlot(i, 2).set_name(LabelSlot(i, 1).name()); });
  // The seed is fixed and the generator's output is used without a distribution, so each run gives
  // the same bytes with any standard library.
  std::mt19937 random(20261225);
  auto byte = [&] { return static_cast<uint8_t>(random()); };
  for (int n = 1; n <= 4; ++n)
    labels("scrambled-labels-" + std::to_string(n) + ".img", "random bytes in the file labels", [&](IndexImage i) {
      for (int s = 0; s < 8; ++s) {
        auto r = LabelSlot(i, s).bytes();
        for (auto& b : r) b = byte();
        // Even slots get the HD mark back so that they can still be taken for labels; odd slots
        // stay wholly random.
        if (s % 2 == 0) r[0] = 'H', r[1] = 'D';
        // Some fields that read as addresses, so that reads reach the data.
        if (s % 4 == 0)
          for (int at : {label::kExtentBegin, label::kExtentEnd, label::kEndOfData}) {
            // Gives a linear number from 1 to kLinearMax, so each address is well formed. The
            // three are drawn separately, and an extent may end before it begins.
            const auto cchss = skfloppy::cchss_from_linear(1 + static_cast<int>(random() % skfloppy::kLinearMax));
            std::copy(cchss.begin(), cchss.end(), r.begin() + at);
          }
      }
    });
  for (int n = 1; n <= 2; ++n)
    labels("random-index-" + std::to_string(n) + ".d88", "cylinder 0 of random bytes", [&](IndexImage i) {
      for (auto& b : i) b = byte();
    });
  // The floppy as a raw dump, which several kinds cut or cover.
  const std::string raw_dump = [&] {
    pc98::DiskImage raw = base;
    raw.format = pc98::ImageFormat::kRaw;
    const auto bytes = pc98::serialise_image(raw, &error);
    return std::string(bytes->begin(), bytes->end());
  }();
  {
    // 3328 bytes are the first track and 6656 = 26 * 256 each later one. The cut at 36608 falls
    // after cylinder 2, while BIG-01 runs on into cylinder 3.
    test::write_file(dir / "truncated.img", raw_dump.substr(0, 3328 + 6656 * 5));
    written.push_back({"truncated.img", "a raw dump that ends in BIG-01"});
    // The extra 1000 bytes are three whole sectors and 232 bytes of a fourth.
    test::write_file(dir / "half-track.img", raw_dump.substr(0, 3328 + 6656 * 5 + 1000));
    written.push_back({"half-track.img", "a raw dump that ends inside a track"});
    // A raw dump that stops on a sector boundary inside a track of BIG-01.
    test::write_file(dir / "cut-in-track.img", raw_dump.substr(0, 3328 + 6656 * 4 + 256 * 7));
    written.push_back({"cut-in-track.img", "a raw dump that ends after sector 8 of a track inside BIG-01"});
  }
  {
    // Damage to the container itself: 4 KB of random bytes over the sector
    // headers of tracks 4 and 5 of the D88 (BIG-01's; A-01 lies on track 2).
    std::string d88 = test::read_file(good);
    // A generator of its own keeps this noise from shifting the bytes drawn from the shared one.
    std::mt19937 noise(0x7000);
    for (size_t i = 0; i < 4096; ++i) d88[0x7000 + i] = static_cast<char>(noise());
    test::write_file(dir / "broken-track.d88", d88);
    written.push_back({"broken-track.d88", "4 KB overwritten at byte 0x7000: the sector headers of two tracks"});
    const auto imd = pc98::serialise_image(
        [&] {
          pc98::DiskImage image = base;
          image.format = pc98::ImageFormat::kImd;
          image.imd_header = "IMD 1.18: 25/12/2026 00:00:00";
          return image;
        }(),
        &error);
    // The cut counts bytes of the finished file, whatever record it falls in; the image must
    // serialise to at least 8000 bytes.
    test::write_file(dir / "cut.imd", std::string(imd->begin(), imd->begin() + 8000));
    written.push_back({"cut.imd", "an IMD cut short after 8,000 bytes"});
    // A sector stored without data in the free area, where writes that land
    // in place pass by it.
    pc98::DiskImage no_data = base;
    no_data.track(76, 1)->sectors.back().data.clear();
    save(dir / "no-data-sector.d88", no_data);
    written.push_back({"no-data-sector.d88", "the last sector of the floppy stored without data"});
  }
  {
    std::string junk(5000, '\0');
    for (auto& c : junk) c = static_cast<char>(byte());
    test::write_file(dir / "not-a-container.d88", junk);
    written.push_back({"not-a-container.d88", "random bytes"});
    // The same junk follows a valid-looking signature, so a reader gets past the first check and
    // fails further in.
    test::write_file(dir / "not-a-container.imd", "IMD 1.18: " + junk);
    written.push_back({"not-a-container.imd", "an IMD header and random bytes"});
    test::write_file(dir / "empty.imd", "");
    written.push_back({"empty.imd", "no bytes"});
  }
  return written;
}

}  // namespace corpus
