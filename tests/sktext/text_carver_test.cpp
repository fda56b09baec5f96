#include "sktext/text_carver.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "sktext/sk_text_encoder.h"

namespace {

using Sector = std::array<uint8_t, skfloppy::kMfmSectorBytes>;

const CodeTable& sample() {
  static const CodeTable kTable = [] {
    CodeTable t;
    t.load_image(build_sample_table());
    return t;
  }();
  return kTable;
}

// Texts laid back to back from the first data sector, each ending with its
// end code and zeros, as files are written; lost: sectors that do not read.
struct Disk {
  std::map<int, Sector> sectors;
  std::vector<std::pair<int, int>> extents;
  std::set<int> lost;

  explicit Disk(const std::vector<std::string>& texts) {
    int next = skfloppy::kDataFirstLinear;
    for (const std::string& text : texts) {
      std::vector<uint16_t> words;
      SkTextEncoder encoder(sample());
      EXPECT_FALSE(encoder.encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words));
      std::vector<uint8_t> bytes = sk_word_bytes(words);
      bytes.resize((bytes.size() + 255) / 256 * 256, 0);
      extents.emplace_back(next, next + static_cast<int>(bytes.size() / 256) - 1);
      for (size_t at = 0; at < bytes.size(); at += 256)
        std::copy_n(bytes.begin() + static_cast<long>(at), 256, sectors[next++].begin());
    }
  }
  std::vector<sktext::CarvedText> carve() const {
    return sktext::carve_texts(
        [&](int n, std::span<uint8_t, skfloppy::kMfmSectorBytes> out) {
          if (lost.count(n)) return false;
          const auto hit = sectors.find(n);
          if (hit == sectors.end())
            std::fill(out.begin(), out.end(), 0);
          else
            std::copy(hit->second.begin(), hit->second.end(), out.begin());
          return true;
        },
        sample(), {});
  }
};

// Lines that all begin with the text's own tag and number, as in a
// numbered listing.
std::string numbered(const std::string& tag, int lines) {
  std::string text;
  std::mt19937 random(static_cast<unsigned>(tag[0]));
  for (int l = 0; l < lines; ++l)
    text += tag + " L" + std::to_string(1000 + l) + " \x93\xFA\x96\x7B\x8C\xEA" + std::string(random() % 12, 'x') +
            std::to_string(random() % 1000) + "\r\n";
  return text;
}

// Paragraphs that begin with an ideographic space and then anything, their
// lines of varied length: nothing at a line start tells one text from
// another.
std::string indented(unsigned seed, int lines) {
  const std::string kana = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1";
  std::mt19937 random(seed);
  std::string text;
  for (int l = 0; l < lines; ++l) {
    text += "\x81\x40";
    for (int k = 0, n = 8 + static_cast<int>(random() % 30); k < n; ++k) text += kana.substr(2 * (random() % 10), 2);
    text += "\r\n";
  }
  return text;
}

// Across lost sectors a text goes on where its words say so, and is cut
// where they cannot: never two texts in one.
TEST(TextCarver, JoinsAcrossLostSectorsOnlyWhereTheWordsSaySo) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> lost;  // (text, sector of it; -1 its last)
    int pieces;                             // texts carved
  };
  const std::vector<Case> cases = {
      {"the last sector of a text lost", {numbered("A1", 80), numbered("B2", 80)}, {{0, -1}}, 2},
      {"the last of one and the first of the next lost", {indented(1, 60), indented(2, 60)}, {{0, -1}, {1, 0}}, 2},
      {"one sector lost inside a text: the next begins inside a line", {indented(3, 150)}, {{0, 5}}, 1},
      {"two sectors lost inside lines that begin alike", {numbered("C3", 200)}, {{0, 4}, {0, 5}}, 1},
      {"two sectors lost where nothing tells: cut", {indented(4, 150)}, {{0, 4}, {0, 5}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk(c.texts);
    for (const auto& [text, sector] : c.lost) {
      const auto [first, last] = disk.extents[static_cast<size_t>(text)];
      disk.lost.insert(sector < 0 ? last : first + sector);
    }
    const auto texts = disk.carve();
    ASSERT_EQ(static_cast<int>(texts.size()), c.pieces);
    // No piece reaches into another text, and each keeps its place.
    for (const auto& t : texts) {
      const auto inside = [&](const std::pair<int, int>& e) { return e.first <= t.first && t.last <= e.second; };
      EXPECT_TRUE(std::any_of(disk.extents.begin(), disk.extents.end(), inside)) << t.first << "-" << t.last;
      EXPECT_GT(t.confidence, 0);
      EXPECT_LE(t.confidence, 1);
    }
    if (c.pieces == 1) {
      EXPECT_EQ(texts[0].first, disk.extents[0].first);
      EXPECT_EQ(texts[0].last, disk.extents[0].second);
      EXPECT_EQ(texts[0].unreadable.size(), c.lost.size());
      EXPECT_EQ(texts[0].end, sktext::TextEnd::kEndCode);
      continue;
    }
    // Cut at the lost sectors: the pieces say so and are less sure.
    EXPECT_EQ(texts[0].end, sktext::TextEnd::kLostSectors);
    EXPECT_TRUE(texts[1].after_lost);
    EXPECT_FALSE(texts[0].after_lost);
    EXPECT_TRUE(texts[0].unreadable.empty() && texts[1].unreadable.empty());
    EXPECT_LE(texts[0].confidence, 0.5);
    EXPECT_LE(texts[1].confidence, 0.5);
  }
}

}  // namespace
