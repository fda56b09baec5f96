// skdisk mount through the kernel's FUSE: the floppy's files as a folder
// that ls, cat, grep, cp -a, rsync and editors use, each result compared
// with skdisk's own view of the image.  Skipped where the machine has no
// /dev/fuse or fusermount3.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Shell {
  int code;
  std::string out;
};

// Runs a command of the host shell, stopped after a while should the
// mount hang; its output and status.
Shell shell(const std::string& command) {
  Shell r{-1, {}};
  FILE* p = ::popen(("timeout 60 sh -c " + q(command) + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool have(const char* program) { return shell(std::string("command -v ") + program + " >/dev/null").code == 0; }

class Mount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/dev/fuse") || !have("fusermount3")) GTEST_SKIP() << "no /dev/fuse or fusermount3 here";
    skdisk = (fs::path(std::getenv("SUITE_BIN")) / "skdisk").string();
    image = dir / "vol.d88";
    folder = dir / "m";
    fs::create_directories(folder);
    ASSERT_EQ(sk({"mkfs", "-V", "MNT01", image}).code, 0);
    write_file(dir / "genko.txt", "春の港町\r\n朝の光が海面に\r\n");
    write_file(dir / "memo.txt", "入稿メモ\r\n");
    ASSERT_EQ(sk({"put", "--utf8", image, dir / "genko.txt", "GENKO1-01"}).code, 0);
    ASSERT_EQ(sk({"put", "--utf8", image, dir / "memo.txt", "MEMO-01"}).code, 0);
    ASSERT_EQ(sk({"attrib", image, "GENKO1-01", "--date", "991231"}).code, 0);
    mount();
  }
  void TearDown() override {
    if (mounted) shell("fusermount3 -u " + q(folder));
  }
  void mount(const std::string& options = "") {
    const Shell r =
        shell(q(skdisk) + (options.empty() ? "" : " -o " + options) + " mount " + q(image) + " " + q(folder));
    ASSERT_EQ(r.code, 0) << r.out;
    mounted = true;
  }
  std::string in_folder(const std::string& name) const { return folder + "/" + name; }
  std::string sk_text(const std::string& name) const { return sk({"cat", "--utf8", image, name}).out; }

  TempDir dir;
  std::string skdisk, image, folder;
  bool mounted = false;
};

TEST_F(Mount, ReadsAsGetWritesAndToolsWalkIt) {
  EXPECT_EQ(shell("ls " + q(folder)).out, "GENKO1.01\nMEMO.01\n");  // .deleted/ is hidden
  EXPECT_EQ(read_file(in_folder("GENKO1.01")), sk_text("GENKO1-01"));
  EXPECT_EQ(fs::file_size(in_folder("MEMO.01")), sk_text("MEMO-01").size());
  // The label's date is the time of last change, as get gives it.
  ASSERT_EQ(sk({"get", "-a", "--utf8", image, dir / "got"}).code, 0);
  EXPECT_EQ(fs::last_write_time(in_folder("GENKO1.01")), fs::last_write_time(dir / "got/GENKO1.01"));
  EXPECT_EQ(shell("grep -r 海面 " + q(folder)).out, in_folder("GENKO1.01") + ":朝の光が海面に\r\n");
  EXPECT_EQ(shell("cp -a " + q(folder) + " " + q(dir / "copy") + " && diff -r -x .deleted " + q(dir / "copy") + " " +
                  q(dir / "got"))
                .code,
            0);
  if (have("rsync")) {
    EXPECT_EQ(shell("rsync -a " + q(folder + "/") + " " + q(dir / "rs") + " && diff -r -x .deleted " + q(dir / "rs") +
                    " " + q(dir / "got"))
                  .code,
              0);
  }
  // A put by another program is seen at once.
  ASSERT_EQ(sk({"put", "--utf8", image, dir / "memo.txt", "LATE-01"}).code, 0);
  EXPECT_EQ(read_file(in_folder("LATE.01")), sk_text("LATE-01"));
}

TEST_F(Mount, WritesLandAsSkdiskWouldWriteThem) {
  // A new file, written and closed.
  write_file(dir / "new.txt", "新しい原稿\r\n");
  ASSERT_EQ(shell("cp " + q(dir / "new.txt") + " " + q(in_folder("NEW.01"))).code, 0);
  EXPECT_EQ(sk_text("NEW-01"), "新しい原稿\r\n");
  // Rewritten through a temporary renamed over it (sed -i): replaced, its
  // update count raised as an edit raises it.
  ASSERT_EQ(shell("sed -i s/朝/夜/ " + q(in_folder("GENKO1.01"))).code, 0);
  EXPECT_EQ(sk_text("GENKO1-01"), "春の港町\r\n夜の光が海面に\r\n");
  EXPECT_NE(sk({"attrib", image, "GENKO1-01"}).out.find("count 01"), std::string::npos);
  const char* vim = have("vim") ? "vim" : have("vim.tiny") ? "vim.tiny" : nullptr;
  if (vim) {
    ASSERT_EQ(shell(std::string(vim) + " -es -N -u NONE -c '%s/港町/街/' -c wq " + q(in_folder("GENKO1.01"))).code, 0);
    EXPECT_EQ(sk_text("GENKO1-01"), "春の街\r\n夜の光が海面に\r\n");
  }
  // mv is a rename, rm a delete.
  ASSERT_EQ(shell("mv " + q(in_folder("MEMO.01")) + " " + q(in_folder("NOTE.02"))).code, 0);
  EXPECT_EQ(sk_text("NOTE-02"), "入稿メモ\r\n");
  ASSERT_EQ(shell("rm " + q(in_folder("NEW.01"))).code, 0);
  EXPECT_EQ(sk({"ls", image}).out, "GENKO1-01\nNOTE-02\n");
  // What was deleted is there to read in .deleted/, as undelete finds it.
  EXPECT_NE(shell("cat " + q(folder + "/.deleted") + "/*").out.find("新しい原稿"), std::string::npos);
  EXPECT_NE(shell("touch " + q(folder + "/.deleted/X.01")).code, 0);
}

TEST_F(Mount, WhatTheFloppyCannotHoldIsRefusedAndChangesNothing) {
  const std::string before = read_file(image);
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"TOOLONGNAME.01", "text\r\n", "File name too long"},
      {"ODD.01", "\xF0\x9F\x98\x80\r\n", "Invalid or incomplete multibyte"},  // no such character in the table
  };
  for (const Case& c : cases) {
    write_file(dir / "in.txt", c.text);
    const Shell r = shell("cp " + q(dir / "in.txt") + " " + q(in_folder(c.name)));
    EXPECT_NE(r.code, 0) << c.name;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(read_file(image), before) << c.name;
  }
  EXPECT_EQ(shell("ls " + q(folder)).out, "GENKO1.01\nMEMO.01\n");
  // Read-only: nothing may be written.
  shell("fusermount3 -u " + q(folder));
  mount("ro");
  EXPECT_NE(shell("cp " + q(dir / "genko.txt") + " " + q(in_folder("RO.01"))).code, 0);
  EXPECT_EQ(read_file(image), before);
}

}  // namespace
