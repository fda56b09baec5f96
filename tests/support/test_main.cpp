// The main of every test binary.  Programs a test starts read and write the
// user's settings under HOME and the XDG directories, and find the built
// programs through SUITE_BIN: each test gets a HOME of its own, emptied
// before it starts, so that no run touches the real user's settings and no
// test sees what another left; SUITE_BIN and SUITE_SOURCE default to this
// build's, so a binary started by hand from any directory finds them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class ScratchHome : public ::testing::EmptyTestEventListener {
 public:
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "suite-home.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(name);
  }
  ~ScratchHome() override {
    std::error_code ec;
    make_writable(home_);
    fs::remove_all(home_, ec);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ec;
    make_writable(home_);
    for (const auto& entry : fs::directory_iterator(home_, ec)) fs::remove_all(entry.path(), ec);
  }

 private:
  // A test may leave read-only folders behind; they must not keep their
  // contents from going.
  static void make_writable(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }

  fs::path home_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("SUITE_BIN", SUITE_BUILD_BIN, 0);
  setenv("SUITE_SOURCE", SUITE_SOURCE_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  ScratchHome home;
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  listeners.Append(&home);
  const int status = RUN_ALL_TESTS();
  listeners.Release(&home);
  return status;
}
