// Makes the archive the web server's tests browse: a few floppies with
// Japanese texts of known years, a text held by two floppies, one whose
// volume, data type, file name and text are hostile markup and control
// bytes, one of sixty files, one that does not parse; and their catalogue.
// serve_fixture DIR: DIR/images/*.d88 and DIR/archive.db.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/skdisk/test_support.h"

using skdisk_test::sk;

namespace {

bool put(const std::string& image, const std::string& dir, const std::string& name, const std::string& text,
         const std::string& date) {
  const std::string file = dir + "/text.txt";
  test::write_file(file, text);
  const auto r = sk({"put", "--utf8", "--force", image, file, name});
  if (r.code != 0) std::fprintf(stderr, "put %s: %s", name.c_str(), r.err.c_str());
  return r.code == 0 && sk({"attrib", image, name, "--date", date}).code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: serve_fixture DIR\n");
    return 2;
  }
  const std::string dir = argv[1], images = dir + "/images";
  std::filesystem::create_directories(images);
  const std::string first = images + "/bunko1.d88", second = images + "/bunko2.d88", hostile = images + "/evil.d88";
  bool ok = sk({"mkfs", "--force", first, "-V", "BUNKO", "-t", "TEXT"}).code == 0 &&
            sk({"mkfs", "--force", second, "-V", "BUNKO", "-t", "INJI"}).code == 0 &&
            sk({"mkfs", "--force", hostile, "-V", "EVIL", "-t", "TEXT"}).code == 0;
  ok = ok && put(first, dir, "MANU0001-01", "春の港町に雨が降る。\r\n港の灯りが見える。\r\n夜の港町。\r\n", "870412") &&
       put(first, dir, "MANU0002-01", "山の手紙。\r\n港へ行く。\r\n", "920105") &&
       put(second, dir, "COPY0001-01", "春の港町に雨が降る。\r\n港の灯りが見える。\r\n夜の港町。\r\n", "870412") &&
       put(hostile, dir, "EVIL0001-01",
           "<script>document.title='pwned'</script>\r\n\"quoted\" & 'single' <img src=x onerror=alert(1)> 港\r\n",
           "990101");
  // Names and labels no writer would make, straight into cylinder 0.
  ok = ok && skdisk_test::edit_index(hostile, [](skfloppy::IndexImage index) {
         skfloppy::VolumeLabel volume(index);
         volume.set_name("<b>\"&\x1b");
         volume.set_data_type("<i>'");
         skfloppy::LabelSlot slot(index, 0);
         slot.set_field(skfloppy::label::kName, std::string("<s>\"&\x01\x7f'", 8));
       });
  // More hits than a page holds: sixty files of one text, half of 1995, half of 1996.
  const std::string many = images + "/many.d88";
  ok = ok && sk({"mkfs", "--force", many, "-V", "MANY", "-t", "TEXT"}).code == 0;
  for (int i = 1; ok && i <= 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAGE%04d-01", i);
    ok = put(many, dir, name, "頁の話。\r\n", i <= 30 ? "950101" : "960101");
  }
  test::write_file(images + "/broken.d88", "not a floppy image at all");
  const auto r = sk({"catalog", "-j", "1", dir + "/archive.db", first, second, hostile, many, images + "/broken.d88"});
  if (!ok || r.code > 1) {
    std::fprintf(stderr, "serve_fixture: %s%s", r.out.c_str(), r.err.c_str());
    return 1;
  }
  return 0;
}
