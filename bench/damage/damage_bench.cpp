// Damaged SK floppies, each made from one volume of known texts with the
// truth of its damage kept, read back by skdisk as an archivist would:
// extract --salvage where labels survive, undelete for deleted files,
// salvage where the labels are gone.  For each kind: the share of sectors
// outside the damage that read, the share of the original characters
// recovered in the right text and in order (a text's best output: a text
// split into pieces counts its largest), the outputs that mix texts, the
// texts split over several outputs and what their pieces hold together.
// Then salvage beside extract of one full image, best of five.
// Usage: build-bench/bench/damage_bench [WORK_DIR [KIND...]]   (the bench
// preset; WORK_DIR keeps the images and outputs, else a temporary one is
// removed; KIND: the kinds whose name holds it, "full" for the timing)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/skdisk/full_volume.h"
#include "codetable/sample_table.h"
#include "pc98/disk/disk_image.h"
#include "skdisk/image_volume.h"
#include "skdisk/skdisk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/label_edit.h"
#include "skfloppy/volume.h"
#include "sktext/sk_text_encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kTexts = 40;

int skdisk_run(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::ostringstream o, e;
  const int code = skdisk::run(args, o, e);
  if (out) *out = o.str();
  return code;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void spit(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A volume of kTexts texts of varied length, laid out back to back; each
// line of each text is unique ("T07 L0042 ..."), so that a line found in
// an output tells which text it is and where.
struct Volume {
  pc98::DiskImage image;
  std::vector<std::vector<std::string>> lines;  // Shift-JIS, without CR LF
  std::vector<std::pair<int, int>> extents;     // linear first..last
  int64_t characters = 0;
};

Volume make_volume(const CodeTable& table) {
  Volume v;
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  skfloppy::fresh_volume(index, "DAMAGE");
  Bytes raw(pc98::kRawImageBytes, 0);
  std::mt19937 random(20270103);
  // 日本語のテキスト、ｶﾀｶﾅ ABC
  const std::string body =
      "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\xB6\xC0\xB6\xC5 ABC";
  int next = skfloppy::kDataFirstLinear;
  for (int t = 0; t < kTexts; ++t) {
    const int line_count = 20 + static_cast<int>(random() % 500);
    std::string text;
    std::vector<std::string> lines;
    for (int l = 0; l < line_count; ++l) {
      char head[24];
      std::snprintf(head, sizeof head, "T%02d L%04d ", t, l);
      lines.push_back(head + body.substr(0, 2 * (1 + static_cast<size_t>(random() % 9))) + " " +
                      std::to_string(random() % 1000));
      text += lines.back() + "\r\n";
    }
    std::vector<uint16_t> words;
    SkTextEncoder encoder(table);
    if (encoder.encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words)) std::abort();
    Bytes data = sk_word_bytes(words);
    data.resize((data.size() + 2 + 255) / 256 * 256, 0);  // the end code, then zeros
    const int sectors = static_cast<int>(data.size() / 256);
    if (next + sectors - 1 > skfloppy::kDataLastLinear) break;
    char name[16];
    std::snprintf(name, sizeof name, "TEXT%04d-01", t);
    skfloppy::LabelSlot slot(index, t);
    auto s = slot.bytes();
    std::fill(s.begin(), s.end(), ' ');
    auto cchss = [](int n) { return std::string(skfloppy::cchss_from_linear(n).data(), 5); };
    slot.set_field(0, "HDR1");
    slot.set_name(*skfloppy::sk_name_from_display(name));
    slot.set_field(15, "00");
    slot.set_field(18, "S");
    slot.set_field(28, cchss(next));
    slot.set_field(33, "1");
    slot.set_field(34, cchss(next + sectors - 1));
    slot.set_field(43, "H");
    slot.set_field(47, "270103");
    slot.set_field(74, cchss(next + sectors));
    for (int k = 0; k < sectors; ++k) {
      const int n = next + k;
      const size_t offset =
          3328 + static_cast<size_t>((n - 1) / 26 - 1) * 6656 + static_cast<size_t>((n - 1) % 26) * 256;
      std::copy_n(data.begin() + k * 256, 256, raw.begin() + static_cast<long>(offset));
    }
    v.extents.emplace_back(next, next + sectors - 1);
    for (const auto& l : lines) v.characters += static_cast<int64_t>(l.size());
    v.lines.push_back(lines);
    next += sectors;
  }
  skfloppy::to_ebcdic(index);
  std::copy(index.begin(), index.end(), raw.begin());
  std::string error;
  v.image = *pc98::parse_raw(raw, &error);
  return v;
}

pc98::ImageSector& sector_of(pc98::DiskImage& image, int n) {
  const auto a = skfloppy::address_from_linear(n);
  return image.track(a.cylinder, a.head)->sectors.at(static_cast<size_t>(a.sector - 1));
}

void edit_index(pc98::DiskImage& image, const std::function<void(skfloppy::IndexImage)>& edit) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  size_t at = 0;
  for (int head = 0; head < 2; ++head)
    for (const auto& s : image.track(0, head)->sectors) {
      std::copy(s.data.begin(), s.data.end(), index.begin() + static_cast<long>(at));
      at += s.data.size();
    }
  skfloppy::to_ascii(index);
  edit(index);
  skfloppy::to_ebcdic(index);
  at = 0;
  for (int head = 0; head < 2; ++head)
    for (auto& s : image.track(0, head)->sectors) {
      std::copy_n(index.begin() + static_cast<long>(at), s.data.size(), s.data.begin());
      at += s.data.size();
    }
}

Bytes serialised(pc98::DiskImage image, pc98::ImageFormat format) {
  image.format = format;
  std::string error;
  return *pc98::serialise_image(image, &error);
}

// One damaged image and its truth.
struct Case {
  std::string kind;
  fs::path path;
  std::set<int> damaged;  // data sectors lost
  enum class Way { kExtract, kUndelete, kSalvage } way;
};

// The IMD file's record boundaries: after its header and comment, the end
// of each track's header and of each sector's record.
std::vector<size_t> imd_boundaries(const Bytes& b, std::vector<std::pair<size_t, int>>* sector_at) {
  std::vector<size_t> cuts;
  size_t at = static_cast<size_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 1;
  cuts.push_back(at);
  while (at + 5 <= b.size()) {
    const int cylinder = b[at + 1], head = b[at + 2] & 1, count = b[at + 3], size = 128 << b[at + 4];
    const bool cmap = b[at + 2] & 0x80, hmap = b[at + 2] & 0x40;
    const size_t map = at + 5;
    at = map + static_cast<size_t>(count) * (1 + cmap + hmap);
    cuts.push_back(at);
    for (int k = 0; k < count; ++k) {
      const int r = b[map + static_cast<size_t>(k)];
      sector_at->emplace_back(at, cylinder * 52 + head * 26 + r);
      const uint8_t type = b[at];
      at += 1 + (type == 0 ? 0 : (type % 2 == 1 ? static_cast<size_t>(size) : 1));
      cuts.push_back(at);
    }
  }
  return cuts;
}

// Every data sector outside the damage that reads, of those that should.
std::pair<int64_t, int64_t> readable(const Case& c) {
  skdisk::ImageVolume v;
  std::string error;
  const bool loaded = v.load(c.path.string(), &error);
  int64_t good = 0, all = 0;
  std::array<uint8_t, 256> sector;
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) {
    if (c.damaged.count(n)) continue;
    ++all;
    if (loaded && v.read_sector(n, sector) == 0) ++good;
  }
  return {good, all};
}

struct Score {
  int64_t recovered = 0;  // each text's best output
  int64_t in_pieces = 0;  // each text's in-order runs in all outputs that hold only it
  int mixed = 0;
  int split = 0;  // texts found in more than one output
};

// The outputs' lines against the volume's: for each text, the output that
// holds most of it, and of its lines there the longest run in order.
Score score(const Volume& v, const fs::path& dir) {
  std::map<std::string, std::pair<int, int>> where;  // line -> text, index
  for (size_t t = 0; t < v.lines.size(); ++t)
    for (size_t l = 0; l < v.lines[t].size(); ++l) where[v.lines[t][l]] = {static_cast<int>(t), static_cast<int>(l)};
  std::vector<int64_t> best(v.lines.size(), 0), pieces(v.lines.size(), 0);
  std::vector<int> outputs(v.lines.size(), 0);
  Score s;
  if (!fs::is_directory(dir)) return s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".jsonl") continue;
    const std::string text = slurp(e.path());
    std::map<int, std::vector<std::pair<int, int64_t>>> found;  // text -> (line index, length) in output order
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const auto hit = where.find(text.substr(at, end - at));
      if (hit != where.end()) found[hit->second.first].emplace_back(hit->second.second, static_cast<int64_t>(end - at));
      at = end + 2;
    }
    if (found.size() > 1) ++s.mixed;
    for (const auto& [t, seq] : found) {
      // The heaviest increasing run of line indices (in order, no line twice).
      std::vector<int64_t> weight(seq.size());
      int64_t top = 0;
      for (size_t i = 0; i < seq.size(); ++i) {
        weight[i] = seq[i].second;
        for (size_t j = 0; j < i; ++j)
          if (seq[j].first < seq[i].first) weight[i] = std::max(weight[i], weight[j] + seq[i].second);
        top = std::max(top, weight[i]);
      }
      best[static_cast<size_t>(t)] = std::max(best[static_cast<size_t>(t)], top);
      if (found.size() == 1) pieces[static_cast<size_t>(t)] += top;
      ++outputs[static_cast<size_t>(t)];
    }
  }
  for (size_t t = 0; t < best.size(); ++t) {
    s.recovered += best[t];
    s.in_pieces += pieces[t];
    s.split += outputs[t] > 1 ? 1 : 0;
  }
  return s;
}

double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("damage-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  CodeTable table;
  table.load_image(build_sample_table());
  const Volume v = make_volume(table);
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  const auto wanted = [&](const std::string& kind) {
    return only.empty() || std::any_of(only.begin(), only.end(),
                                       [&](const std::string& o) { return kind.find(o) != std::string::npos; });
  };
  std::mt19937 random(7);
  std::vector<Case> cases;
  auto add = [&](const std::string& kind, const std::string& file, const Bytes& bytes, std::set<int> damaged,
                 Case::Way way) {
    if (!wanted(kind)) return;
    const fs::path p = work / file;
    spit(p, bytes);
    cases.push_back({kind, p, std::move(damaged), way});
  };
  std::set<int> all_data;
  for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n) all_data.insert(n);
  auto data_from = [&](int linear) {
    std::set<int> s;
    for (int n = std::max(linear, skfloppy::kDataFirstLinear); n <= skfloppy::kDataLastLinear; ++n) s.insert(n);
    return s;
  };

  add("intact", "intact.d88", serialised(v.image, pc98::ImageFormat::kD88), {}, Case::Way::kExtract);
  // Raw dumps cut short: at a track's end and inside a track.
  const Bytes raw = serialised(v.image, pc98::ImageFormat::kRaw);
  for (const size_t track : {20u, 80u, 140u}) {
    const size_t cut = 3328 + (track - 1) * 6656;
    add("raw cut short", "raw-cut-" + std::to_string(track) + ".img",
        Bytes(raw.begin(), raw.begin() + static_cast<long>(cut)), data_from(static_cast<int>(track) * 26 + 1),
        Case::Way::kExtract);
    add("raw cut short", "raw-cut-" + std::to_string(track) + "-mid.img",
        Bytes(raw.begin(), raw.begin() + static_cast<long>(cut + 1000)), data_from(static_cast<int>(track) * 26 + 4),
        Case::Way::kExtract);
  }
  // D88: 4 KB of another file over track headers and data.
  {
    pc98::DiskImage d = v.image;
    d.format = pc98::ImageFormat::kD88;
    pc98::assign_file_offsets(d);
    Bytes bytes = serialised(d, pc98::ImageFormat::kD88);
    for (const size_t at : {size_t{0x7000}, size_t{0x40000}, size_t{0x90000}}) {
      Bytes broken = bytes;
      for (size_t k = at; k < at + 4096 && k < broken.size(); ++k) broken[k] = static_cast<uint8_t>(random());
      std::set<int> lost;
      for (int t = 0; t < pc98::kImageTracks; ++t) {
        const auto& track = d.tracks[static_cast<size_t>(t)];
        bool hit = false;
        for (const auto& s : track.sectors)
          hit = hit || (s.file_offset < at + 4096 && s.file_offset + s.data.size() + 16 > at);
        if (hit)
          for (int r = 1; r <= 26; ++r)
            if (t * 26 + r >= skfloppy::kDataFirstLinear && t * 26 + r <= skfloppy::kDataLastLinear)
              lost.insert(t * 26 + r);
      }
      add("D88 track headers broken", "d88-broken-" + std::to_string(at) + ".d88", broken, lost, Case::Way::kExtract);
    }
  }
  // IMD cut at every record boundary: after the header, each track header
  // and each sector record.
  {
    const Bytes imd = serialised(v.image, pc98::ImageFormat::kImd);
    std::vector<std::pair<size_t, int>> sector_at;
    const auto cuts = imd_boundaries(imd, &sector_at);
    for (size_t i = 0; i < cuts.size(); ++i) {
      std::set<int> lost;
      for (const auto& [offset, n] : sector_at)
        if (offset >= cuts[i] && n >= skfloppy::kDataFirstLinear && n <= skfloppy::kDataLastLinear) lost.insert(n);
      add("IMD cut at a record boundary", "imd-cut-" + std::to_string(cuts[i]) + ".imd",
          Bytes(imd.begin(), imd.begin() + static_cast<long>(cuts[i])), lost, Case::Way::kExtract);
    }
  }
  // 5% of the data sectors unreadable.
  auto unreadable = [&](pc98::DiskImage& d) {
    std::set<int> lost;
    for (int n = skfloppy::kDataFirstLinear; n <= skfloppy::kDataLastLinear; ++n)
      if (random() % 100 < 5) {
        sector_of(d, n).crc_error = true;
        lost.insert(n);
      }
    return lost;
  };
  {
    pc98::DiskImage d = v.image;
    const auto lost = unreadable(d);
    add("5% sectors unreadable", "unreadable.d88", serialised(d, pc98::ImageFormat::kD88), lost, Case::Way::kExtract);
  }
  // Labels gone: overwritten by random bytes, zeroed, zeroed with 5% lost.
  {
    pc98::DiskImage d = v.image;
    edit_index(d, [&](skfloppy::IndexImage i) {
      for (auto& b : i) b = static_cast<uint8_t>(random());
    });
    add("labels overwritten", "labels-random.d88", serialised(d, pc98::ImageFormat::kD88), {}, Case::Way::kSalvage);
    d = v.image;
    edit_index(d, [&](skfloppy::IndexImage i) { std::fill(i.begin(), i.end(), 0); });
    add("labels zeroed", "labels-zeroed.d88", serialised(d, pc98::ImageFormat::kD88), {}, Case::Way::kSalvage);
    const auto lost = unreadable(d);
    add("labels zeroed + 5% unreadable", "labels-zeroed-unreadable.d88", serialised(d, pc98::ImageFormat::kD88), lost,
        Case::Way::kSalvage);
  }
  // A third of the files deleted.
  {
    pc98::DiskImage d = v.image;
    edit_index(d, [&](skfloppy::IndexImage i) {
      for (int t = kTexts - 1; t >= 0; t -= 3) {
        char name[16];
        std::snprintf(name, sizeof name, "TEXT%04d-01", t);
        skfloppy::delete_label(i, *skfloppy::sk_name_from_display(name));
      }
    });
    add("files deleted", "deleted.d88", serialised(d, pc98::ImageFormat::kD88), {}, Case::Way::kUndelete);
    add("files deleted, salvaged", "deleted-salvage.d88", serialised(d, pc98::ImageFormat::kD88), {},
        Case::Way::kSalvage);
    const auto lost = unreadable(d);
    add("files deleted + 5% unreadable", "deleted-unreadable.d88", serialised(d, pc98::ImageFormat::kD88), lost,
        Case::Way::kUndelete);
    add("files deleted + 5% unreadable, salvaged", "deleted-unreadable-salvage.d88",
        serialised(d, pc98::ImageFormat::kD88), lost, Case::Way::kSalvage);
  }

  struct Row {
    int images = 0;
    int64_t good = 0, sectors = 0, recovered = 0, in_pieces = 0, characters = 0;
    int mixed = 0, split = 0;
  };
  std::map<std::string, Row> rows;
  std::vector<std::string> order;
  for (const Case& c : cases) {
    if (!rows.count(c.kind)) order.push_back(c.kind);
    Row& row = rows[c.kind];
    ++row.images;
    const auto [good, sectors] = readable(c);
    row.good += good;
    row.sectors += sectors;
    const fs::path out = work / (c.path.stem().string() + ".out");
    fs::remove_all(out);
    switch (c.way) {
      case Case::Way::kExtract: skdisk_run({"extract", "--salvage", "-o", out.string(), c.path.string()}); break;
      case Case::Way::kUndelete: {
        std::string listed;
        skdisk_run({"ls", "--deleted", "--json", c.path.string()}, &listed);
        std::vector<std::string> args = {"undelete", c.path.string()};
        for (size_t at = listed.find("\"id\": \""); at != std::string::npos; at = listed.find("\"id\": \"", at + 1))
          args.push_back(listed.substr(at + 7, 5));
        if (args.size() > 2) skdisk_run(args);
        skdisk_run({"extract", "--salvage", "-o", out.string(), c.path.string()});
        break;
      }
      case Case::Way::kSalvage: skdisk_run({"salvage", "-o", out.string(), c.path.string()}); break;
    }
    const Score s = score(v, out);
    row.recovered += s.recovered;
    row.in_pieces += s.in_pieces;
    row.characters += v.characters;
    row.mixed += s.mixed;
    row.split += s.split;
  }
  std::printf("%d texts, %lld characters; damage kinds:\n", static_cast<int>(v.lines.size()),
              static_cast<long long>(v.characters));
  std::printf("%-40s %6s %22s %22s %6s %6s %10s\n", "kind", "images", "sectors outside damage", "characters recovered",
              "mixed", "split", "in pieces");
  const auto percent = [](int64_t part, int64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  };
  for (const std::string& kind : order) {
    const Row& r = rows[kind];
    std::printf("%-40s %6d %21.2f%% %21.2f%% %6d %6d %9.2f%%\n", kind.c_str(), r.images,
                r.sectors == 0 ? 100.0 : percent(r.good, r.sectors), percent(r.recovered, r.characters), r.mixed,
                r.split, percent(r.in_pieces, r.characters));
  }
  if (!wanted("full")) {
    if (argc <= 1) fs::remove_all(work);
    return 0;
  }

  // salvage beside extract of one full image, taking turns, best of five.
  const fs::path full = work / "full.img";
  {
    bench_floppy::FullImage image("FULL");
    const std::string line =
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\xB6\xC0\xB6\xC5 ABC 123\r\n";
    std::string text;
    while (text.size() < bench_floppy::kSectorsPerFile * 256) text += line;
    const auto data = bench_floppy::file_bytes(table, text);
    for (int f = 0; f < bench_floppy::kFiles; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "FILE%04d-01", f);
      image.add(f, name, *data);
    }
    image.write(full.string());
  }
  double extract = 1e9, salvage = 1e9;
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(work / "fx");
    fs::remove_all(work / "fs");
    extract = std::min(extract, seconds([&] { skdisk_run({"extract", "-o", (work / "fx").string(), full.string()}); }));
    salvage = std::min(salvage, seconds([&] { skdisk_run({"salvage", "-o", (work / "fs").string(), full.string()}); }));
  }
  std::printf("full image: extract %.1f ms, salvage %.1f ms (%.2fx extract)\n", extract * 1e3, salvage * 1e3,
              salvage / extract);
  if (argc <= 1) fs::remove_all(work);
  return 0;
}
