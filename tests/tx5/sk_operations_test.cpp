// The SK list operations that run other programs, with stand-in programs
// on the host PATH that note their arguments and answer scripted exit
// codes, and a stand-in editor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "tests/tx5/sk_fixture.h"
#include "toolkit/env.h"
#include "tx5/skside/sk_list.h"
#include "tx5/skside/sk_operations.h"

namespace {

namespace key = pc98::key;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class SkOperations : public sktest::SkFloppyTest {
 protected:
  void SetUp() override {
    SkFloppyTest::SetUp();
    bin = dir + "/bin";
    std::filesystem::create_directories(bin);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    // Every program notes "name args..." in LOG and exits with the next
    // line of CODES (0 when none is left).  txsk2pc also writes WORK's
    // text into the work file it is given, when WORK exists.
    for (const char* name : {"txsk2pc", "txpc2sk", "txsk2sk", "txcnt", "txundel"}) {
      script(bin + "/" + name, "echo \"" + std::string(name) + " $*\" >> '" + dir +
                                   "/LOG'\n"
                                   "n=$(wc -l < '" +
                                   dir +
                                   "/LOG')\n"
                                   "if [ " +
                                   name + " = txsk2pc ] && [ -f '" + dir + "/WORK' ]; then cp '" + dir + "/WORK' '" +
                                   dir +
                                   "/SKTEMP'; fi\n"
                                   "code=$(sed -n \"${n}p\" '" +
                                   dir +
                                   "/CODES' 2>/dev/null)\n"
                                   "exit ${code:-0}\n");
    }
    // The editor notes its arguments; with SAVE present it changes the file.
    script(dir + "/ED", "for a in \"$@\"; do echo \"[$a]\" >> '" + dir +
                            "/EDLOG'; done\n"
                            "if [ -f '" +
                            dir + "/SAVE' ]; then echo changed >> \"$1\"; fi\n");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    SkFloppyTest::TearDown();
  }
  void script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
  }
  void put(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // Three files, the test's stand-ins, TX.ENV's editor and work drive A:.
  void start() {
    add_file(0, "FILE0001", 53, 53);
    add_file(1, "FILE0002", 54, 54);
    add_file(2, "FILE0003", 55, 55);
    boot();
    std::memset(env_record().editor_program.data(), 0, env_record().editor_program.size());
    std::memcpy(env_record().editor_program.data(), "A:\\ED", 5);
    std::memcpy(tx5().sk_work_file.data(), "A:\\SKTEMP.", 11);
    tx5().sort_order = 2;
    tx5().medium_kind = kMediumSk;
    SkSortList();
  }
  std::vector<std::string> log() const { return lines_of(test::read_file(dir + "/LOG")); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }
  void select(std::initializer_list<int> entries) {
    for (int e : entries) sk_select(e);
  }
  int files_on_floppy() {
    int n = 0;
    const sktest::Image now = on_floppy();
    for (int s = 0; s < skfloppy::kSlotCount; ++s)
      if (slot_text(now, s, 0, 2) == "HD") ++n;
    return n;
  }

  // Row 0 ends with the SK list's own header once target mode is over.
  static bool header_is_sk_mode() {
    const std::string top = sktest::row(0);
    const std::string header = "【ＳＫモード】";
    return top.size() >= header.size() && top.compare(top.size() - header.size(), header.size(), header) == 0;
  }

  std::string bin, saved_path;
};

}  // namespace

TEST_F(SkOperations, EditWithoutSavingLeavesTheFloppyAndDeletesTheCopy) {
  start();
  put("WORK", "text\r\n\x1A");
  const std::string before = test::read_file(image_path);
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_EQ(log(), std::vector<std::string>{"txsk2pc B: FILE0001 A:\\SKTEMP. 60000"});
  EXPECT_FALSE(exists("FILE0001"));
  EXPECT_FALSE(exists("SKTEMP"));
  EXPECT_EQ(test::read_file(image_path), before);
  EXPECT_EQ(lines_of(test::read_file(dir + "/EDLOG")), std::vector<std::string>{"[" + dir + "/FILE0001]"});
}

TEST_F(SkOperations, AnEditSavedIsWrittenBackAndAFailedWriteKeepsTheCopy) {
  start();
  put("WORK", "text\r\n\x1A");
  put("SAVE", "");
  EXPECT_EQ(SkEditFile(1), 1);
  EXPECT_EQ(log().at(1), "txpc2sk A:\\FILE0002 B: FILE0002");
  EXPECT_FALSE(exists("FILE0002"));
  // The write-back fails: the copy stays and the user is told where.
  std::filesystem::remove(dir + "/LOG");
  put("CODES", "0\n1\n");
  fe->push(key::kRet);
  EXPECT_EQ(SkEditFile(1), 1);
  EXPECT_TRUE(shown_message("A:\\FILE0002 に編集したテキストが残っています"));
  EXPECT_EQ(test::read_file(dir + "/FILE0002"), "text\r\nchanged\n");
}

// The copy kept after a write-back that did not land is an edit not yet on
// the floppy: the next edit of the file offers it instead of replacing it.
TEST_F(SkOperations, AKeptCopyIsOfferedNotReplaced) {
  start();
  put("WORK", "text\r\n\x1A");
  put("SAVE", "");
  put("CODES", "0\n1\n");
  fe->push(key::kRet);
  EXPECT_EQ(SkEditFile(1), 1);
  ASSERT_EQ(test::read_file(dir + "/FILE0002"), "text\r\nchanged\n");
  // ESC: nothing happens, the copy stays.
  std::filesystem::remove(dir + "/SAVE");
  std::filesystem::remove(dir + "/CODES");
  std::filesystem::remove(dir + "/LOG");
  script(dir + "/ED", "cp \"$1\" '" + dir + "/SEEN'\n");
  fe->push(key::kEsc);
  EXPECT_EQ(SkEditFile(1), 0);
  EXPECT_TRUE(shown_message("A:\\FILE0002 に前回の編集テキストがあります"));
  EXPECT_FALSE(exists("SEEN"));
  EXPECT_EQ(test::read_file(dir + "/FILE0002"), "text\r\nchanged\n");
  // RET: the editor gets the kept text, and it is written back even when
  // the editor is left without saving.
  std::filesystem::remove(dir + "/LOG");
  fe->push(key::kRet);
  EXPECT_EQ(SkEditFile(1), 1);
  EXPECT_EQ(test::read_file(dir + "/SEEN"), "text\r\nchanged\n");
  EXPECT_EQ(log().at(1), "txpc2sk A:\\FILE0002 B: FILE0002");
  EXPECT_FALSE(exists("FILE0002"));
  // A copy that holds the floppy's text (a new file's copy) is no edit to keep.
  put("FILE0002", "text\ntwo\r\n\x1A");
  put("WORK", "text\r\ntwo\r\n\x1A");
  std::filesystem::remove(dir + "/LOG");
  fe->rows.clear();
  EXPECT_EQ(SkEditFile(1), 1);
  EXPECT_FALSE(shown_message("A:\\FILE0002 に前回の編集テキストがあります"));
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(SkOperations, TheEditorGetsTheTextWithoutTheEndMark) {
  start();
  put("WORK", "one\r\ntwo\r\n\x1A");
  script(dir + "/ED", "cp \"$1\" '" + dir + "/SEEN'\n");
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_EQ(test::read_file(dir + "/SEEN"), "one\r\ntwo\r\n");
  EXPECT_EQ(log().size(), 1u);  // unchanged: nothing written back
}

// A saved text the write-back would take only in part is refused before
// the converter runs: the user is told, the copy stays, the floppy is as it was.
TEST_F(SkOperations, ASavedTextThatWouldLandCutIsRefused) {
  struct Case {
    std::string saved;
    const char* message;  // empty: written back
  };
  const Case cases[] = {
      {"one\r\n\x1A"
       "added\r\n",
       "2 行目に終了コード(1Ah)があり"},
      {"one\ntwo\rthree\x1A\x1A\x1Ax", "3 行目に終了コード(1Ah)があり"},
      {std::string("one\r\nt\0wo", 9), "2 行目にNULコードがあります"},
      {"one\r\ntwo\x1A\x1A", ""},  // a DOS editor's end mark
  };
  start();
  put("WORK", "one\r\n\x1A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    const std::string& saved = c.saved;
    put("SAVED", saved);
    script(dir + "/ED", "cat '" + dir + "/SAVED' > \"$1\"\n");
    std::filesystem::remove(dir + "/LOG");
    std::filesystem::remove(dir + "/FILE0001");  // the copy the case before kept
    fe->rows.clear();
    const std::string before = test::read_file(image_path);
    fe->push({key::kEsc, key::kRet});
    EXPECT_EQ(SkEditFile(0), 1);
    if (*c.message) {
      EXPECT_TRUE(shown_message(c.message));
      EXPECT_TRUE(shown_message("A:\\FILE0001 に編集したテキストが残っています"));
      EXPECT_EQ(test::read_file(dir + "/FILE0001"), saved);
      EXPECT_EQ(log().size(), 1u);  // the converter to SK never ran
      EXPECT_EQ(test::read_file(image_path), before);
    } else {
      EXPECT_EQ(log().size(), 2u);
      EXPECT_FALSE(exists("FILE0001"));
    }
    fe->keys.clear();
  }
}

TEST_F(SkOperations, EditStopsWhenTheConverterFailsOrTheTextIsTooLong) {
  start();
  // An old work file is never taken for this file's text.
  put("SKTEMP", "old text of another file");
  put("CODES", "255\n");
  EXPECT_EQ(SkEditFile(0), 0);
  EXPECT_FALSE(exists("SKTEMP"));
  EXPECT_FALSE(exists("EDLOG"));
  // A text cut short by an unreadable sector is not offered for editing.
  std::filesystem::remove(dir + "/LOG");
  put("CODES", "1\n");
  put("WORK", "the first half\x1A");
  fe->push(key::kEsc);
  EXPECT_EQ(SkEditFile(0), 0);
  EXPECT_TRUE(shown_message("読めないセクタがあるため編集できません"));
  EXPECT_FALSE(exists("SKTEMP"));
  EXPECT_FALSE(exists("EDLOG"));
  // Cut by the edit limit: writing it back would lose the end.
  std::filesystem::remove(dir + "/CODES");
  std::filesystem::remove(dir + "/LOG");
  put("WORK", std::string(60001, 'a') + "\x1A");
  fe->push(key::kRet);
  EXPECT_EQ(SkEditFile(0), 0);
  EXPECT_TRUE(shown_message("ファイルが大きすぎて編集できません"));
  EXPECT_FALSE(exists("EDLOG"));
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(SkOperations, TheEditorGetsTheNameAsOneArgument) {
  add_file(0, "$(ID)&X", 53, 53);
  boot();
  std::memcpy(env_record().editor_program.data(), "A:\\ED", 5);
  std::memcpy(tx5().sk_work_file.data(), "A:\\SKTEMP.", 11);
  SkSortList();
  put("WORK", "x\x1A");
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_EQ(lines_of(test::read_file(dir + "/EDLOG")), std::vector<std::string>{"[" + dir + "/$(ID)&X]"});
}

TEST_F(SkOperations, AUtf8EditorGetsUtf8AndTheTextComesBackWhole) {
  start();
  ::setenv("PC98_EDITOR_UTF8", "1", 1);
  // あ, the class mark EBEA, then what the editor adds: い in UTF-8.
  put("WORK", "\x82\xA0\xEB\xEA\r\n");
  script(dir + "/ED", "cat \"$1\" > '" + dir +
                          "/SEEN'\n"
                          "if [ -f '" +
                          dir + "/SAVE' ]; then printf '\\343\\201\\204' >> \"$1\"; fi\n");
  script(bin + "/txpc2sk", "cp '" + dir + "/FILE0001' '" + dir + "/BACK'\n");
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_EQ(test::read_file(dir + "/SEEN"), "\xE3\x81\x82\xF3\xBE\xAF\xAA\r\n");
  EXPECT_FALSE(exists("BACK"));  // unchanged: nothing written back
  put("SAVE", "");
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_EQ(test::read_file(dir + "/BACK"), "\x82\xA0\xEB\xEA\r\n\x82\xA2");
  // Saved with a character Shift-JIS cannot write: taken back, and told.
  std::filesystem::remove(dir + "/BACK");
  script(dir + "/ED", "printf '\\360\\237\\230\\200' >> \"$1\"\n");  // U+1F600
  fe->push(key::kEsc);
  EXPECT_EQ(SkEditFile(0), 1);
  EXPECT_TRUE(shown_message("シフトJISで書けない文字があるため編集を取り消しました"));
  EXPECT_FALSE(exists("BACK"));
  ::unsetenv("PC98_EDITOR_UTF8");
}

TEST_F(SkOperations, ViewingLeavesNoWorkFile) {
  start();
  put("WORK", "text\r\n\x1A");
  fe->push(key::kEsc);  // leaves the viewer
  EXPECT_EQ(SkViewFile(0), 1);
  EXPECT_EQ(log(), std::vector<std::string>{"txsk2pc B: FILE0001 A:\\SKTEMP. 810001"});
  EXPECT_FALSE(exists("SKTEMP"));
}

// The list's preview marks the line ends of CR LF and of a lone LF alike.
TEST_F(SkOperations, APreviewShowsEachLineEndOnce) {
  start();
  env_record().sk_list_header = 0;
  tx5().sk_list_format = 0;
  put("WORK", "ab\ncd\r\nef");
  fe->push(key::kEsc);
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sktest::row(5, 48, 9),
            "ab\x1F"
            "cd\x1F"
            "ef ");
}

TEST_F(SkOperations, ANewFileNameTypedInLowerCase) {
  start();
  put("SAVE", "");
  fe->type("memo-1\r");
  EXPECT_EQ(SkNewFile(), 1);
  EXPECT_EQ(log(), std::vector<std::string>{"txpc2sk A:\\MEMO.1 B: MEMO-1"});
  EXPECT_FALSE(exists("MEMO.1"));  // on the floppy: the copy goes
  // The write-back fails: the copy stays and the user is told where.
  std::filesystem::remove(dir + "/LOG");
  put("CODES", "1\n");
  fe->type("memo-3\r");
  fe->push(key::kRet);
  EXPECT_EQ(SkNewFile(), 1);
  EXPECT_TRUE(shown_message("A:\\MEMO.3 に編集したテキストが残っています"));
  EXPECT_TRUE(exists("MEMO.3"));
  // Left without saving: nothing to write back.
  std::filesystem::remove(dir + "/SAVE");
  std::filesystem::remove(dir + "/LOG");
  fe->type("memo-2\r");
  EXPECT_EQ(SkNewFile(), 1);
  EXPECT_FALSE(exists("LOG"));
}

TEST_F(SkOperations, TheSecondOfThreeConversionsFails) {
  start();
  select({0, 1, 2});
  put("CODES", "0\n255\n");
  fe->push({key::kLeft, key::kRet, key::kRet, key::kRet});  // A:, its tree, its list
  fe->push(key::kRet);                                      // the closing message
  EXPECT_EQ(SkConvertToDos(), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"txsk2pc B: FILE0001 A:\\FILE0001", "txsk2pc B: FILE0002 A:\\FILE0002"}));
  EXPECT_TRUE(shown_message("SK→DOS 変換が終了しました. リターンキーを押して下さい"));
  EXPECT_EQ(sk_list().count, 3);
  EXPECT_EQ(sk_list().selected_count, 3);
  EXPECT_TRUE(header_is_sk_mode());
}

TEST_F(SkOperations, AConversionWhoseFirstFileFailsConvertedNothing) {
  start();
  select({0, 1});
  put("CODES", "1\n");
  fe->push({key::kLeft, key::kRet, key::kRet, key::kRet});  // A:, its tree, its list
  EXPECT_EQ(SkConvertToDos(), 1);
  EXPECT_EQ(log().size(), 1u);
  EXPECT_FALSE(shown_message("SK→DOS 変換が終了しました"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(SkOperations, AConversionToAnSkFloppyIsAskedAgain) {
  start();
  select({0});
  fe->push({key::kRet, key::kRet});  // B: itself, its list
  fe->push(key::kEsc);               // the wrong kind: give up
  EXPECT_EQ(SkConvertToDos(), 0);
  EXPECT_TRUE(shown_message("ドライブの指定が違います <ESC>中止 <RET>再指定"));
  EXPECT_FALSE(shown_message("SK→DOS 変換が終了しました"));  // nothing was
  EXPECT_FALSE(exists("LOG"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(SkOperations, AMoveRemovesTheLabelsOfTheFilesCopied) {
  start();
  // A second floppy drive for the destination: the machine again with C:.
  const std::string second = dir + "/VOL2.IMG";
  std::filesystem::copy_file(image_path, second);
  pc98::DriveMap map;
  map.drives.push_back({'A', pc98::DriveMapEntry::Kind::kDirectory, dir, 0x80});
  map.drives.push_back({'B', pc98::DriveMapEntry::Kind::kFloppy, image_path, 0x90});
  map.drives.push_back({'C', pc98::DriveMapEntry::Kind::kFloppy, second, 0x91});
  pc98::set_drive_map(std::move(map));
  pc98::disk_forget_images();
  pc98::boot_for_test();
  auto recording = std::make_unique<sktest::RecordingFrontend>();
  recording->keep_screens = true;
  fe = recording.get();
  pc98::machine().set_frontend(std::move(recording));
  tx5() = Tx5State{};
  tx5().current_drive = 1;
  std::memcpy(tx5().sk_work_file.data(), "A:\\SKTEMP.", 11);
  sk_list() = SkListState{};
  env_record().sk_list_header = 1;
  ui_set_product(kProductBasic);
  scr_set_crt_mode(1);
  gfx_frame_mode();
  skfloppy::ReadIndexCylinder(0x90);
  tx5().sort_order = 2;
  SkSortList();
  select({0, 1, 2});
  put("CODES", "0\n0\n1\n");                      // the third copy fails
  fe->push({key::kRight, key::kRet, key::kRet});  // C:, its list
  EXPECT_EQ(SkMoveFiles(), 1);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"txsk2sk B: FILE0001 C:", "txsk2sk B: FILE0002 C:", "txsk2sk B: FILE0003 C:"}));
  const sktest::Image now = on_floppy();
  EXPECT_EQ(files_on_floppy(), 1);
  EXPECT_EQ(slot_text(now, 0, 5, 8), "FILE0003");
  // The list's image is the floppy's.
  EXPECT_EQ(skfloppy::find_file(skfloppy::shared_index_image(), *skfloppy::sk_name_from_display("FILE0001")), -1);
}

TEST_F(SkOperations, TheTargetViewShowsTheEntryUnderTheCursor) {
  for (int s = 3; s < 9; ++s) add_file(s, "FILE000" + std::to_string(s + 1), 53 + s, 53 + s);
  start();
  sk_list().cursor = 7;         // FILE0008, the eighth row
  fe->push(key::kEsc);          // at the destination's drive selection
  EXPECT_EQ(SkCopyFiles(), 0);  // cancelled
  ASSERT_FALSE(fe->screens.empty());
  const std::vector<std::string>& upper = fe->screens.front();
  bool shown = false;
  for (int r = 2; r < 9; ++r) shown = shown || upper[static_cast<size_t>(r)].find("FILE0008") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(sk_list().cursor, 7);
}

TEST_F(SkOperations, AMoveOntoItsOwnFloppyIsRefused) {
  start();
  select({0});
  fe->push({key::kRet, key::kRet});  // B: itself
  fe->push(key::kEsc);
  EXPECT_EQ(SkMoveFiles(), 0);  // cancelled
  EXPECT_TRUE(shown_message("移動先が移動元と同じドライブです"));
  EXPECT_FALSE(exists("LOG"));
  EXPECT_EQ(files_on_floppy(), 3);
  EXPECT_TRUE(header_is_sk_mode());
}

TEST_F(SkOperations, CountingWritesTheWorkFileAndNeedsAWorkDrive) {
  start();
  select({2, 0});
  // txcnt sees work file 2 while it runs.
  script(bin + "/txcnt", "cp '" + dir + "/SKCTEMP' '" + dir + "/SEEN'\n");
  EXPECT_EQ(SkCountCharacters(), 1);
  const auto seen = lines_of(test::read_file(dir + "/SEEN"));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "ボリューム名:VOL001   データ種別:TEXT   ファイル数:  3 個   空き容量: 961 KB\r");
  EXPECT_EQ(seen[1], "B:\r");
  EXPECT_EQ(seen[2], "2\r");
  EXPECT_EQ(seen[3], "FILE0003\r");
  EXPECT_EQ(seen[4], "FILE0001\r");
  EXPECT_FALSE(exists("SKCTEMP"));
  // No work drive: told, nothing run.
  std::filesystem::remove(dir + "/SEEN");
  tx5().sk_work_file[0] = 'Q';
  fe->push(key::kRet);
  EXPECT_EQ(SkCountCharacters(), 0);
  EXPECT_TRUE(shown_message("作業ファイルがオープンできません"));
  EXPECT_FALSE(exists("SEEN"));
}

TEST_F(SkOperations, UndeleteRunsItsProgramOnTheListedDrive) {
  start();
  EXPECT_EQ(SkUndelete(), 1);
  EXPECT_EQ(log(), std::vector<std::string>{"txundel B:"});
  std::filesystem::remove(bin + "/txundel");
  fe->push(key::kRet);
  EXPECT_EQ(SkUndelete(), 1);
  EXPECT_TRUE(shown_message("削除復活プログラムが実行できません"));
}

TEST_F(SkOperations, AFailedReadAfterAChildProgramLeavesTheListUnbuilt) {
  start();
  // The undelete program leaves an unformatted floppy behind; the re-read
  // afterwards finds no SK floppy, and the list screen ends instead of
  // rebuilding the list from an image that is not the floppy's.
  script(bin + "/txundel", "rm -f '" + image_path + "'\n");
  tx5().current_drive = 1;
  fe->push(key::ctrl_f(2));
  EXPECT_EQ(SkListScreen(kOriginNormal), 27);
  EXPECT_EQ(sk_list().count, 3);
}
