// The catalogue: images with their files and texts in SQLite, phrases found
// in the one file that holds them, short queries and queries that look like
// query syntax, images changed, pruned and malformed, a killed run, and the
// schema version of the database and the migration of an old catalogue,
// search against a plain scan, the state of damaged images, failures to
// read, and runs that meet on one catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codetable/sample_table.h"
#include "skdisk/catalog/catalog.h"
#include "skdisk/catalog/schema.h"
#include "skdisk/catalog/search.h"
#include "skdisk/catalog/sqlite.h"
#include "skdisk/catalog/text_index.h"
#include "skfloppy/volume.h"
#include "tests/corpus/damaged_images.h"
#include "tests/skdisk/failing_open.h"
#include "tests/skdisk/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using skdisk::catalog::Database;
using skdisk::catalog::Statement;
using skdisk_test::edit_index;
using skdisk_test::sk;

// Runs a query that yields one integer, on a read-only connection of its own. It gives -1 when the
// database does not open, the statement does not compile or no row comes. The kill test relies on
// this: -1 is below its threshold, so a database that is not there yet just means another round of
// waiting.
int64_t count(const std::string& db_path, const char* sql) {
  Database db;
  std::string error;
  if (!db.open(db_path, skdisk::catalog::OpenMode::kReadOnly, &error)) return -1;
  Statement s(db, sql);
  return s.ok() && s.step() ? s.integer(0) : -1;
}

class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    add("a.img", "HARU-01",
        "春の港町に雨が降る\r\nそれでこれは二行目の長い行で、探す言葉の前後の文脈が切り詰められるかどうかを確かめるため"
        "の文です。\r\n");
    add("a.img", "NOTE-01", "雑記\r\n");
    add("b.img", "AKI-01", "秋の港町\r\n");
    add("c.img", "SYN-01", "He said \"NEAR(x y)\" OR a*b\r\n");
    db = dir / "cat.db";
    const auto r = sk({"catalog", db, dir / "a.img", dir / "b.img", dir / "c.img"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.out, "3 images: 3 catalogued (0 with problems), 0 unchanged, 0 failed\n");
  }
  void add(const std::string& image, const std::string& name, const std::string& utf8) {
    if (!fs::exists(dir / image)) {
      ASSERT_EQ(sk({"mkfs", "-V", "CAT", dir / image}).code, 0);
    }
    test::write_file(dir / "t.txt", utf8);
    const auto r = sk({"put", "--utf8", "--force", dir / image, dir / "t.txt", name});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(sk({"attrib", dir / image, name, "--date", "261222"}).code, 0);
  }
  // The hits as "IMAGE NAME", IMAGE without its directory.
  std::set<std::string> found(const std::string& query) {
    const auto r = sk({"search", "--json", db, query});
    // As grep: no match is exit 1.
    EXPECT_EQ(r.code, r.out == "[]\n" ? 1 : 0) << r.err;
    std::set<std::string> hits;
    for (size_t at = 0; (at = r.out.find("\"image\": \"", at)) != std::string::npos;) {
      at += 10;
      const std::string image = fs::path(r.out.substr(at, r.out.find('"', at) - at)).filename().string();
      const size_t name = r.out.find("\"name\": \"", at) + 9;
      hits.insert(image + " " + r.out.substr(name, r.out.find('"', name) - name));
    }
    return hits;
  }
  test::TempDir dir;
  std::string db;
};

TEST_F(Catalog, FindsAPhraseOnlyInTheFileThatHoldsIt) {
  auto r = sk({"search", db, "春の港町"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "a.img") + "  HARU-01  2026-12-22  1: 春の港町に雨が降る\n");
  // Context is cut to 20 characters each side: the JSON says so apart from
  // the text, the text output with "..." where the line goes on; each hit
  // has its line number.
  r = sk({"search", "--json", db, "文脈"});
  EXPECT_EQ(r.out, "[\n  {\"image\": \"" + (dir / "a.img") +
                       "\", \"name\": \"HARU-01\", \"slot\": 0, \"date\": \"2026-12-22\", \"line\": 2, "
                       "\"before\": \"これは二行目の長い行で、探す言葉の前後の\", \"match\": \"文脈\", \"after\": "
                       "\"が切り詰められるかどうかを確かめるための\", \"cut_before\": true, \"cut_after\": true, "
                       "\"condition\": \"whole\"}\n]\n");
  r = sk({"search", db, "文脈"});
  EXPECT_NE(
      r.out.find("  2: ...これは二行目の長い行で、探す言葉の前後の文脈が切り詰められるかどうかを確かめるための...\n"),
      std::string::npos)
      << r.out;
  // --jsonl: one object a line; nothing found is exit 1, as with grep.
  r = sk({"search", "--jsonl", db, "春の港町"});
  EXPECT_EQ(r.out.rfind("{\"image\": ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  r = sk({"search", db, "どこにもない言葉"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // Half a character is no query: it would match inside others.
  r = sk({"search", db, std::string("\xE6\x98")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("not UTF-8"), std::string::npos) << r.err;
}

TEST_F(Catalog, ShortQueriesAndQuerySyntaxAreSubstrings) {
  struct Case {
    const char* query;
    std::set<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"雨", {"a.img HARU-01"}},
      {"港町", {"a.img HARU-01", "b.img AKI-01"}},
      {"の港町", {"a.img HARU-01", "b.img AKI-01"}},
      {"記", {"a.img NOTE-01"}},
      {"\"", {"c.img SYN-01"}},
      {"*", {"c.img SYN-01"}},
      {"\"NEAR(", {"c.img SYN-01"}},
      {"OR a*", {"c.img SYN-01"}},
      {"y)\" OR", {"c.img SYN-01"}},
      {"he said", {}},  // case counts, as in the short queries
      {"h", {}},
      {"冬の港町", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.query), c.hits) << c.query;
  // Every way of searching gives the same hits in the same order: phrases
  // in many files walk the files, short queries scan every text.
  Database cat;
  std::string error;
  ASSERT_TRUE(cat.open(db, skdisk::catalog::OpenMode::kReadOnly, &error));
  auto names = [&](const char* query, const skdisk::catalog::SearchPlan& plan) {
    std::vector<skdisk::catalog::Hit> hits;
    bool more = false;
    EXPECT_TRUE(skdisk::catalog::search_catalog(cat, query, 0, &hits, &more, &error, plan)) << error;
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.image + " " + h.name + " " + h.before + h.match + h.after);
    return out;
  };
  for (const Case& c : cases) {
    const auto usual = names(c.query, {});
    EXPECT_EQ(names(c.query, {0, 0}), usual) << c.query;
    EXPECT_EQ(names(c.query, {0, 1}), usual) << c.query;
  }
  const auto limited = sk({"search", "--limit", "1", db, "港町"});
  EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 1);
  EXPECT_NE(limited.err.find("more than 1 match"), std::string::npos);
  EXPECT_EQ(sk({"search", db, ""}).code, 2);
  EXPECT_EQ(sk({"search", "--limit", "x", db, "港町"}).code, 2);
}

TEST_F(Catalog, ChangedImagesAreCataloguedAgainAndGoneOnesPruned) {
  auto r = sk({"catalog", db, dir / "a.img", dir / "b.img", dir / "c.img"});
  EXPECT_EQ(r.out, "3 images: 0 catalogued (0 with problems), 3 unchanged, 0 failed\n");
  add("b.img", "AKI-01", "冬の港町\r\n");
  r = sk({"catalog", db, dir / "b.img"});
  EXPECT_EQ(r.out, "1 image: 1 catalogued (0 with problems), 0 unchanged, 0 failed\n");
  // The text written over lingers on the floppy as a deleted run, and is
  // catalogued as one, under the name undelete would give it.
  EXPECT_EQ(found("秋の港町"), std::set<std::string>{"b.img DEL01001"});
  EXPECT_EQ(count(db, "SELECT count(*) FROM files WHERE condition = 'deleted' AND name = 'DEL01001'"), 1);
  EXPECT_EQ(found("冬の港町"), std::set<std::string>{"b.img AKI-01"});
  fs::remove(dir / "c.img");
  r = sk({"catalog", "--prune", db});
  EXPECT_EQ(r.out, "0 images: 0 catalogued (0 with problems), 0 unchanged, 0 failed, 1 pruned\n");
  EXPECT_EQ(found("NEAR"), std::set<std::string>{});
  // No text is left that no file holds.
  EXPECT_EQ(count(db, "SELECT count(*) FROM texts WHERE id NOT IN (SELECT text_id FROM files)"), 0);
  r = sk({"catalog", "--stats", db});
  EXPECT_EQ(r.out.substr(0, r.out.find("database:")),
            "images:     2 (2 clean, 0 with problems, 0 unreadable)\n"
            "files:      3 (0 unreadable), and 1 deleted text\n"
            "characters: 72 (4 distinct texts)\n");
}

TEST_F(Catalog, MalformedImagesAreRecordedWithTheirProblems) {
  test::write_file(dir / "junk.img", "no floppy at all");
  fs::copy_file(dir / "b.img", dir / "bad.img");
  ASSERT_TRUE(edit_index(dir / "bad.img", [](skfloppy::IndexImage i) {
    skfloppy::LabelSlot(i, 0).set_field(skfloppy::label::kExtentBegin, "0A001");
  }));
  test::write_file(dir / "list", dir / "junk.img" + "\n" + dir / "bad.img" + "\n" + dir / "missing.img" + "\n");
  const auto r = sk({"catalog", "--files-from", dir / "list", db, dir / "a.img"});
  EXPECT_EQ(r.code, 1);  // the missing file
  EXPECT_EQ(r.out, "4 images: 2 catalogued (2 with problems), 1 unchanged, 1 failed\n");
  EXPECT_NE(r.err.find("junk.img: recorded as unreadable: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.img: "), std::string::npos) << r.err;
  EXPECT_EQ(count(db, "SELECT count(*) FROM images WHERE fsck = 'unreadable' AND path LIKE '%junk.img'"), 1);
  EXPECT_EQ(count(db,
                  "SELECT count(*) FROM images WHERE fsck = 'problems' AND path LIKE '%bad.img' AND problems = "
                  "'slot 0: beginning of extent \"0A001\" is no sector address'"),
            1);
  const auto stats = sk({"catalog", "--stats", db});
  EXPECT_NE(stats.out.find("images:     5 (3 clean, 1 with problems, 1 unreadable)\n"), std::string::npos);
}

TEST_F(Catalog, OpensOnlyItsOwnSchema) {
  EXPECT_EQ(count(db, "PRAGMA user_version"), skdisk::catalog::kSchemaVersion);
  // Read without a WAL's files beside it, and without making them.
  ASSERT_EQ(sk({"search", db, "港町"}).code, 0);
  EXPECT_FALSE(fs::exists(db + "-wal") || fs::exists(db + "-shm"));
  EXPECT_EQ(sk({"catalog", db}).out, "0 images: 0 catalogued (0 with problems), 0 unchanged, 0 failed\n");
  {
    Database other;
    std::string error;
    ASSERT_TRUE(other.open(dir / "other.db", skdisk::catalog::OpenMode::kCreate, &error));
    ASSERT_TRUE(other.exec("CREATE TABLE t (x); ", &error));
  }
  {
    Database newer;
    std::string error;
    ASSERT_TRUE(newer.open(dir / "newer.db", skdisk::catalog::OpenMode::kCreate, &error));
    ASSERT_TRUE(newer.exec("PRAGMA user_version = 99", &error));
  }
  test::write_file(dir / "text.db", "plain text, no database at all................................................");
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c : {Case{"other.db", "no skdisk catalogue"}, Case{"newer.db", "schema version 99, newer"},
                        Case{"text.db", "not a database"}, Case{"none.db", "no such catalogue"},
                        Case{"", "a directory, not a catalogue"}}) {
    const auto r = sk({"search", dir / c.file, "港町"});
    EXPECT_EQ(r.code, 1) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_NE(sk({"catalog", dir.path().string()}).err.find("a directory, not a catalogue"), std::string::npos);
}

// Every hit a plain scan of the stored texts finds, in path and slot
// order, with the line cut the same way: whatever the index and the plan.
TEST_F(Catalog, SearchFindsWhatAScanOfTheTextsFinds) {
  add("d.img", "COPY-01", "秋の港町\r\n");  // a text two images share
  add("d.img", "MIX-01", "港町港町の港、港。\r\nabcabcab \"q\" 港町\r\n二行目も港町\r\n");
  add("e.img", "LONG-01", std::string(30, 'x') + "春の港町に雨が降る夜の話" + std::string(30, 'y') + "\r\n");
  add("e.img", "KANA-01", "あいうえおかきくけこ\r\nさしすせそ\r\n");
  add("a.img", "LAST-01", "港\r\n");
  ASSERT_EQ(sk({"catalog", db, dir / "a.img", dir / "d.img", dir / "e.img"}).code, 0);
  // A small run's texts in a segment of their own beside the merged one,
  // and texts landed but not yet indexed.
  add("f.img", "RIDGE-01", "港町の尾根\r\n");
  ASSERT_EQ(sk({"catalog", db, dir / "f.img"}).code, 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM index_segments"), 2);
  {
    Database writing;
    std::string why;
    ASSERT_TRUE(skdisk::catalog::open_catalog(writing, db, true, &why)) << why;
    skdisk::catalog::ImageRecord tail;
    tail.path = dir / "tail.img";
    tail.sha256 = std::string(64, '0');
    skdisk::catalog::FileRecord file;
    file.name = "TAIL-01";
    file.readable = true;
    file.text = "尾根の港町\r\n";
    file.text_sha256 = std::string(64, '1');
    file.chars = 7;
    tail.files.push_back(file);
    ASSERT_TRUE(skdisk::catalog::store_image(writing, tail, &why)) << why;
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM texts WHERE id > (SELECT max(last_text) FROM index_segments)"), 1);
  Database cat;
  std::string error;
  ASSERT_TRUE(cat.open(db, skdisk::catalog::OpenMode::kReadOnly, &error));
  auto scanned = [&](const std::string& query) {
    std::vector<std::string> out;
    Statement s(cat,
                "SELECT i.path, f.name, t.body FROM files f JOIN images i ON i.id = f.image_id "
                "JOIN texts t ON t.id = f.text_id ORDER BY i.path, f.slot");
    while (s.step()) {
      const std::string body = s.text(2);
      const size_t at = body.find(query);
      if (at == std::string::npos) continue;
      skdisk::catalog::Hit h;
      skdisk::catalog::cut_line(body, at, query.size(), &h);
      out.push_back(s.text(0) + " " + s.text(1) + " " + h.before + "[" + h.match + "]" + h.after);
    }
    return out;
  };
  auto searched = [&](const std::string& query, const skdisk::catalog::SearchPlan& plan) {
    std::vector<skdisk::catalog::Hit> hits;
    bool more = false;
    EXPECT_TRUE(skdisk::catalog::search_catalog(cat, query, 0, &hits, &more, &error, plan)) << error;
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.image + " " + h.name + " " + h.before + "[" + h.match + "]" + h.after);
    return out;
  };
  struct Kept : skdisk::catalog::KeptTexts {
    std::map<int64_t, std::shared_ptr<const std::string>> bodies;
    std::shared_ptr<const std::string> find(int64_t id) override {
      const auto it = bodies.find(id);
      return it == bodies.end() ? nullptr : it->second;
    }
    void keep(int64_t id, std::shared_ptr<const std::string> body) override { bodies[id] = std::move(body); }
  } kept;
  skdisk::catalog::SearchPlan with_kept;
  with_kept.kept = &kept;
  // 1, 2, 3 and 8 characters, with hits and without, repeated and
  // overlapping matches, ASCII with quotes, a match at a line's edge.
  for (const char* query : {"港",           "町",       "鬱",
                            "港町",         "の港",     "ab",
                            "港町港",       "abc",      "cab",
                            "\"q\"",        "秋の港町", "春の港町に雨が降",
                            "かきくけこ\r", "x春の",    "降る夜の話yyy",
                            "冬の港町です", "港。",     "港町の",
                            "の尾根",       "尾根の港", "根"}) {
    const auto expected = scanned(query);
    EXPECT_EQ(searched(query, {}), expected) << query;
    EXPECT_EQ(searched(query, {0, 0}), expected) << query;
    EXPECT_EQ(searched(query, {1, 1}), expected) << query;
    EXPECT_EQ(searched(query, {5000, 0, 1}), expected) << query;  // confirmed by threads
    // Texts kept between searches: put by the first, matched by the second.
    EXPECT_EQ(searched(query, with_kept), expected) << query;
    EXPECT_EQ(searched(query, with_kept), expected) << query;
  }
  EXPECT_FALSE(kept.bodies.empty());
  EXPECT_EQ(scanned("港").size(), 8u);  // the fixture holds what the cases need
}

// The first match wherever it lies: in the first bytes, across the
// blocks compared at once, in the last bytes, with near-misses on the way
// (a text of few distinct bytes), as std::string_view::find finds it; and
// its line number.
TEST(TextSearch, FindsTheFirstMatchAtEveryPlace) {
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 80; ++i) {
    seed = seed * 1103515245u + 12345u;
    text +=
        "\xE6\x98\xA5"
        "a\n"[seed / 65536 % 5];
  }
  for (size_t length = 0; length <= text.size(); ++length) {
    const std::string_view hay(text.data(), length);
    for (size_t n = 1; n <= 9; ++n)
      for (size_t at = 0; at + n <= text.size(); at += 3) {
        const std::string_view needle(text.data() + at, n);
        ASSERT_EQ(skdisk::catalog::find_text(hay, needle), hay.find(needle)) << length << " " << at << " " << n;
      }
  }
  EXPECT_EQ(skdisk::catalog::find_text("abc", ""), 0u);
  EXPECT_EQ(skdisk::catalog::find_text("ab", "abc"), std::string_view::npos);
  // The line of a match is counted over every line before it.
  for (size_t at = 0; at < text.size(); ++at) {
    skdisk::catalog::Hit hit;
    skdisk::catalog::cut_line(text, at, 1, &hit);
    ASSERT_EQ(hit.line, 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) << at;
  }
}

// A text's characters and trigram buckets, each once, whatever texts came
// before on the same thread (the sets they are found with are reused).
TEST(TextIndex, EveryTextHasAllItsCharactersAndTrigrams) {
  std::vector<std::string> texts;
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int t = 0; t < 40; ++t) {
    std::string text;
    const int distinct = t % 2 ? 9000 : 3000;  // many: past the hash table's half
    for (int i = 0; i < 8000; ++i) {
      const uint32_t cp = 0x4E00 + next() / 65536 % static_cast<uint32_t>(distinct);
      text += static_cast<char>(0xE0 | (cp >> 12));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    texts.push_back(text);
  }
  texts.push_back("ab");
  texts.push_back("abc");
  for (const std::string& text : texts) {
    std::set<uint32_t> expected;
    for (size_t i = 0; i < text.size();) {
      const size_t n = static_cast<uint8_t>(text[i]) < 0x80 ? 1 : 3;
      uint32_t code = 0;
      for (size_t k = 0; k < n; ++k) code = code << 8 | static_cast<uint8_t>(text[i + k]);
      expected.insert(code);
      i += n;
    }
    const auto codes = skdisk::catalog::character_codes(text);
    EXPECT_EQ(std::set<uint32_t>(codes.begin(), codes.end()), expected);
    EXPECT_EQ(codes.size(), expected.size());
    const auto buckets = skdisk::catalog::trigram_buckets(text);
    const std::set<uint32_t> distinct_buckets(buckets.begin(), buckets.end());
    EXPECT_EQ(distinct_buckets.size(), buckets.size());
    // The same on a thread whose sets are fresh.
    std::vector<uint32_t> fresh;
    std::thread([&] { fresh = skdisk::catalog::trigram_buckets(text); }).join();
    EXPECT_EQ(std::set<uint32_t>(fresh.begin(), fresh.end()), distinct_buckets);
  }
}

// The index built as many small segments by several builders at once
// names exactly the candidates one segment does, whatever texts a later
// run adds; its segments cover every text once, in id order.
TEST(TextIndex, SegmentsBuiltInParallelNameTheCandidatesOfOne) {
  test::TempDir dir;
  Database split, whole;
  std::string error;
  ASSERT_TRUE(skdisk::catalog::open_catalog(split, dir / "split.db", true, &error)) << error;
  ASSERT_TRUE(skdisk::catalog::open_catalog(whole, dir / "whole.db", true, &error)) << error;
  const std::vector<std::string> words = {"港町", "雨", "春の", "夜に", "話", "尾根", "abc", "秋", "降る"};
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  std::vector<std::string> texts;
  auto add_images = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      skdisk::catalog::ImageRecord image;
      image.path = dir / ("i" + std::to_string(i) + ".img");
      image.sha256 = std::string(64, 'a');
      for (int f = 0; f < 3; ++f) {
        skdisk::catalog::FileRecord file;
        file.name = "F" + std::to_string(f) + "-01";
        file.slot = f;
        file.readable = true;
        for (uint32_t n = 5 + next() / 65536 % 40; n > 0; --n) file.text += words[next() / 65536 % words.size()];
        file.text_sha256 = std::to_string(i) + "/" + std::to_string(f);
        file.chars = skdisk::catalog::utf8_length(file.text);
        texts.push_back(file.text);
        image.files.push_back(file);
      }
      ASSERT_TRUE(skdisk::catalog::store_image(split, image, &error)) << error;
      ASSERT_TRUE(skdisk::catalog::store_image(whole, image, &error)) << error;
    }
  };
  auto check = [&] {
    Statement s(split, "SELECT first_text, last_text, texts FROM index_segments ORDER BY first_text");
    int64_t next_text = 1, segments = 0;
    while (s.step()) {
      EXPECT_EQ(s.integer(0), next_text);
      EXPECT_EQ(s.integer(2), s.integer(1) - s.integer(0) + 1);
      next_text = s.integer(1) + 1;
      ++segments;
    }
    EXPECT_EQ(next_text, static_cast<int64_t>(texts.size()) + 1);
    EXPECT_GT(segments, 8);
    for (const std::string_view query :
         {"港", "雨話", "港町雨", "春の夜に話尾根", "abca", "尾根尾根尾根", "鬱", "ぬぬぬ"}) {
      std::vector<int64_t> of_split, of_whole;
      ASSERT_TRUE(skdisk::catalog::candidate_texts(split, query, &of_split, &error)) << error;
      ASSERT_TRUE(skdisk::catalog::candidate_texts(whole, query, &of_whole, &error)) << error;
      EXPECT_EQ(of_split, of_whole) << query;
      for (size_t t = 0; t < texts.size(); ++t) {
        if (texts[t].find(query) != std::string::npos) {
          EXPECT_TRUE(std::binary_search(of_split.begin(), of_split.end(), static_cast<int64_t>(t + 1))) << query;
        }
      }
    }
  };
  add_images(0, 40);
  ASSERT_TRUE(skdisk::catalog::update_index(split, 4, &error, 300)) << error;
  ASSERT_TRUE(skdisk::catalog::update_index(whole, 1, &error)) << error;
  EXPECT_EQ(count(dir / "whole.db", "SELECT count(*) FROM index_segments"), 1);
  check();
  add_images(40, 10);
  ASSERT_TRUE(skdisk::catalog::update_index(split, 3, &error, 300)) << error;
  ASSERT_TRUE(skdisk::catalog::update_index(whole, 1, &error)) << error;
  check();
}

// A catalogue made by the first version of the schema is brought up to
// date by catalog and keeps its images, files and index.
TEST(CatalogMigration, AnOldCatalogueIsBroughtUpToDate) {
  test::TempDir dir;
  const std::string db = dir / "old.db";
  fs::copy_file(SKDISK_TEST_CATALOGUE_VERSION1, db);
  ASSERT_EQ(count(db, "PRAGMA user_version"), 1);
  const auto before = sk({"search", db, "港町"});
  EXPECT_EQ(before.code, 1);
  EXPECT_NE(before.err.find("schema version 1; skdisk catalog " + db + " brings it up to date"), std::string::npos)
      << before.err;
  const auto migrated = sk({"catalog", db});
  ASSERT_EQ(migrated.code, 0) << migrated.err;
  EXPECT_EQ(count(db, "PRAGMA user_version"), skdisk::catalog::kSchemaVersion);
  EXPECT_EQ(count(db, "SELECT count(*) FROM files WHERE condition = 'whole' AND lost_sectors IS NULL"), 3);
  const auto found = sk({"search", db, "秋の港町"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 2) << found.out;
  const auto old_text = sk({"search", db, "古い目録"});
  EXPECT_NE(old_text.out.find("HARU-01  1987-04-01  2: 古い目録の本文"), std::string::npos)
      << old_text.out << old_text.err;
  // New images land beside the old ones.
  ASSERT_EQ(sk({"mkfs", "-V", "NEW", dir / "new.img"}).code, 0);
  test::write_file(dir / "t.txt", "新しい港町\r\n");
  ASSERT_EQ(sk({"put", "--utf8", dir / "new.img", dir / "t.txt", "NEW-01"}).code, 0);
  ASSERT_EQ(sk({"catalog", db, dir / "new.img"}).code, 0);
  const std::string all = sk({"search", db, "港町"}).out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4) << all;
  Database cat;
  std::string error;
  ASSERT_TRUE(cat.open(db, skdisk::catalog::OpenMode::kReadOnly, &error));
  Statement check(cat, "PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
}

// The state the catalogue stores for an image is the one fsck reports:
// clean, with problems (an unreadable data sector is one), or unreadable.
TEST(CatalogDamaged, EveryImageHasTheStateFsckGivesIt) {
  test::TempDir dir;
  const auto images = corpus::write_damaged_images(dir.path() / "corpus");
  std::vector<std::string> args = {"catalog", dir / "cat.db"};
  for (const auto& image : images) args.push_back((dir.path() / "corpus" / image.name).string());
  const auto r = sk(args);
  EXPECT_EQ(r.code, 0) << r.err;
  int with_problems = 0;
  for (const auto& image : images) {
    const std::string path = (dir.path() / "corpus" / image.name).string();
    const auto fsck = sk({"fsck", "--json", path});
    const std::string expected = fsck.out.find("\"clean\": true") != std::string::npos    ? "clean"
                                 : fsck.out.find("\"clean\": false") != std::string::npos ? "problems"
                                                                                          : "unreadable";
    with_problems += expected == "problems";
    Database cat;
    std::string error;
    ASSERT_TRUE(cat.open(dir / "cat.db", skdisk::catalog::OpenMode::kReadOnly, &error));
    Statement s(cat, "SELECT fsck FROM images WHERE path = ?1");
    s.bind(1, path);
    ASSERT_TRUE(s.step()) << path;
    EXPECT_EQ(s.text(0), expected) << image.name << ": " << image.what;
  }
  EXPECT_GE(with_problems, 5);  // the unreadable sectors among them
  const auto stats = sk({"catalog", "--stats", dir / "cat.db"});
  EXPECT_NE(stats.out.find(std::to_string(with_problems) + " with problems"), std::string::npos) << stats.out;
  // A file with sectors lost is catalogued as far as it reads, marked
  // partial with the sectors it lost.
  EXPECT_GE(count(dir / "cat.db",
                  "SELECT count(*) FROM files WHERE condition = 'partial' AND text_id IS NOT NULL "
                  "AND lost_sectors IS NOT NULL"),
            1);
}

// The text of a deleted file is catalogued, searchable and shown as deleted.
TEST_F(Catalog, DeletedTextsAreFoundAndShownAsDeleted) {
  ASSERT_EQ(sk({"rm", dir / "b.img", "AKI-01"}).code, 0);
  ASSERT_EQ(sk({"catalog", db, dir / "b.img"}).code, 0);
  EXPECT_EQ(found("秋の港町"), std::set<std::string>{"b.img DEL01001"});
  const auto r = sk({"search", db, "秋の港町"});
  EXPECT_NE(r.out.find("DEL01001 [deleted]"), std::string::npos) << r.out;
  EXPECT_NE(sk({"search", "--json", db, "秋の港町"}).out.find("\"condition\": \"deleted\""), std::string::npos);
}

// An image that cannot be read this time is no state of the image: the run
// fails, nothing is stored, and the next run reads it.
TEST_F(Catalog, AFailureToReadIsRetriedByTheNextRun) {
  add("f.img", "LATE-01", "遅れて読める本文\r\n");
  skdisk_test::fail_next_open(dir / "f.img");
  const auto failed = sk({"catalog", db, dir / "f.img"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "1 image: 0 catalogued (0 with problems), 0 unchanged, 1 failed\n");
  EXPECT_NE(failed.err.find("f.img: "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
  EXPECT_EQ(count(db, "SELECT count(*) FROM images WHERE path LIKE '%f.img'"), 0);
  const auto again = sk({"catalog", db, dir / "f.img"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "1 image: 1 catalogued (0 with problems), 0 unchanged, 0 failed\n");
  EXPECT_EQ(found("遅れて読める"), std::set<std::string>{"f.img LATE-01"});
}

// A database that fails once fails every later image: the run stops at
// the first error with SQLite's message.
TEST_F(Catalog, ARunStopsAtTheFirstDatabaseError) {
  for (int i = 0; i < 6; ++i)
    add("g" + std::to_string(i) + ".img", "BIG-01", std::string(20000, static_cast<char>('a' + i)) + "\r\n");
  Database cat;
  std::string error;
  ASSERT_TRUE(skdisk::catalog::open_catalog(cat, db, true, &error)) << error;
  ASSERT_TRUE(cat.exec("PRAGMA max_page_count = 20", &error)) << error;  // full after an image or two
  CodeTable table;
  table.load_image(build_sample_table());
  std::vector<std::string> images;
  for (int i = 0; i < 6; ++i) images.push_back(dir / ("g" + std::to_string(i) + ".img"));
  skdisk::catalog::CatalogOptions options;
  options.jobs = 1;
  std::ostringstream out, err;
  EXPECT_EQ(skdisk::catalog::catalog_images(cat, images, table, options, out, err), 1);
  const std::string messages = err.str();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  EXPECT_NE(err.str().find("the catalogue cannot be written: database or disk is full"), std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find(" not done\n"), std::string::npos) << out.str();
}

// Two runs on one catalogue, new or existing, both complete: one waits.
TEST(CatalogTogether, TwoRunsOnOneCatalogueBothComplete) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  test::TempDir dir;
  const std::string skdisk = (fs::path(bin) / "skdisk").string();
  std::vector<std::string> words = {skdisk, "catalog", "-j", "2", dir / "cat.db"};
  ASSERT_EQ(sk({"mkfs", "-V", "TWO", dir / "vol.img"}).code, 0);
  test::write_file(dir / "t.txt", "二つの実行\r\n");
  ASSERT_EQ(sk({"put", "--utf8", dir / "vol.img", dir / "t.txt", "TWO-01"}).code, 0);
  constexpr int kImages = 60;
  for (int i = 0; i < kImages; ++i) {
    fs::copy_file(dir / "vol.img", dir / ("v" + std::to_string(i) + ".img"));
    words.push_back(dir / ("v" + std::to_string(i) + ".img"));
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < 2; ++round) {  // a new catalogue, then an existing one with changed images
    if (round == 1)
      for (int i = 0; i < kImages; i += 2)
        test::write_file(dir / ("v" + std::to_string(i) + ".img"), test::read_file(dir / "vol.img") + "x");
    pid_t pids[2] = {0, 0};
    for (pid_t& pid : pids) ASSERT_EQ(posix_spawn(&pid, skdisk.c_str(), &actions, nullptr, argv.data(), environ), 0);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(count(dir / "cat.db", "SELECT count(*) FROM images"), kImages);
  EXPECT_EQ(count(dir / "cat.db", "SELECT count(*) FROM images WHERE fsck = 'unreadable'"), kImages / 2);
}

}  // namespace
