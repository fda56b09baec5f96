// The catalogue: images with their files and texts in SQLite, phrases found
// in the one file that holds them, short queries and queries that look like
// query syntax, images changed, pruned and malformed, a killed run, and the
// schema version of the database.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "skdisk/catalog/search.h"
#include "skdisk/catalog/sqlite.h"
#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using skdisk::catalog::Database;
using skdisk::catalog::Statement;
using skdisk_test::edit_index;
using skdisk_test::Scratch;
using skdisk_test::sk;
using skdisk_test::spit;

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
    add("a.img", "HARU-01", "春の港町に雨が降る\r\nそれでこれは二行目の長い行で、探す言葉の前後の文脈が切り詰められるかどうかを確かめるための文です。\r\n");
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
    spit(dir / "t.txt", utf8);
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
  Scratch dir;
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
                       "\"が切り詰められるかどうかを確かめるための\", \"cut_before\": true, \"cut_after\": true}\n]\n");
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
  EXPECT_EQ(found("秋の港町"), std::set<std::string>{});
  EXPECT_EQ(found("冬の港町"), std::set<std::string>{"b.img AKI-01"});
  fs::remove(dir / "c.img");
  r = sk({"catalog", "--prune", db});
  EXPECT_EQ(r.out, "0 images: 0 catalogued (0 with problems), 0 unchanged, 0 failed, 1 pruned\n");
  EXPECT_EQ(found("NEAR"), std::set<std::string>{});
  // No text is left that no file holds.
  EXPECT_EQ(count(db, "SELECT count(*) FROM texts WHERE id NOT IN (SELECT text_id FROM files)"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM texts_fts WHERE texts_fts MATCH '\"秋の港\"'"), 0);
  r = sk({"catalog", "--stats", db});
  EXPECT_EQ(r.out.substr(0, r.out.find("database:")),
            "images:     2 (2 clean, 0 with problems, 0 unreadable)\n"
            "files:      3 (0 unreadable)\n"
            "characters: 72 (3 distinct texts)\n");
}

TEST_F(Catalog, MalformedImagesAreRecordedWithTheirProblems) {
  spit(dir / "junk.img", "no floppy at all");
  fs::copy_file(dir / "b.img", dir / "bad.img");
  ASSERT_TRUE(edit_index(dir / "bad.img", [](skfloppy::IndexImage i) {
    skfloppy::LabelSlot(i, 0).set_field(skfloppy::label::kExtentBegin, "0A001");
  }));
  spit(dir / "list", dir / "junk.img" + "\n" + dir / "bad.img" + "\n" + dir / "missing.img" + "\n");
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
  EXPECT_EQ(count(db, "PRAGMA user_version"), 1);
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
  spit(dir / "text.db", "plain text, no database at all................................................");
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
  EXPECT_NE(sk({"catalog", dir.dir().string()}).err.find("a directory, not a catalogue"), std::string::npos);
}

TEST(CatalogKilled, ARunKilledMidwayLeavesAValidCatalogue) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  Scratch dir;
  ASSERT_EQ(sk({"mkfs", "-V", "KILL", dir / "vol.img"}).code, 0);
  for (const char* name : {"A-01", "B-01", "C-01"}) {
    spit(dir / "t.txt", std::string(name) + " 春の港町\r\n");
    ASSERT_EQ(sk({"put", "--utf8", dir / "vol.img", dir / "t.txt", name}).code, 0);
  }
  constexpr int kImages = 3000;
  std::string list;
  for (int i = 0; i < kImages; ++i) {
    const std::string link = dir / ("v" + std::to_string(i) + ".img");
    fs::create_hard_link(dir / "vol.img", link);
    list += link + "\n";
  }
  spit(dir / "list", list);
  const std::string db = dir / "cat.db";
  const std::string skdisk = (fs::path(bin) / "skdisk").string();
  const std::string list_path = dir / "list";
  std::vector<std::string> words = {skdisk, "catalog", "-j", "1", "--files-from", list_path, db};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, skdisk.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Killed once some images have landed.
  int status = 0;
  bool ended = false;
  while (count(db, "SELECT count(*) FROM images") < 50 && !(ended = waitpid(pid, &status, WNOHANG) == pid))
    usleep(2000);
  ASSERT_FALSE(ended) << "the run ended before the kill";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  Database cat;
  std::string error;
  ASSERT_TRUE(cat.open(db, skdisk::catalog::OpenMode::kReadOnly, &error)) << error;
  Statement check(cat, "PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
  const int64_t images = count(db, "SELECT count(*) FROM images");
  EXPECT_GE(images, 50);
  EXPECT_LT(images, kImages) << "the run ended before the kill";
  // Every image landed whole: all three files, each with its text.
  EXPECT_EQ(count(db, "SELECT count(*) FROM files WHERE text_id IN (SELECT id FROM texts)"), 3 * images);
  const auto r = sk({"catalog", "-j", "4", "--files-from", dir / "list", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(kImages) + " images: " + std::to_string(kImages - images) +
                       " catalogued (0 with problems), " + std::to_string(images) + " unchanged, 0 failed\n");
}

}  // namespace
