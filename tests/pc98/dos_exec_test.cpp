// Starting programs: a suite program found beside the running one shares
// the machine, and so sees the screen its parent left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/exec.h"
#include "tests/support/files.h"

namespace {

constexpr const char* kRole = "DOS_EXEC_TEST_ROLE";
// Set when the parent boots with a state of its own (no file until it starts
// a program).
constexpr const char* kPrivateParent = "DOS_EXEC_TEST_PRIVATE";

size_t state_files_in(const std::string& dir) {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("pc98-state-", 0) == 0) ++n;
  return n;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The DOS name of this test program: its host name in upper case.
std::string dos_name_of_self() {
  std::string name = std::filesystem::path(self_path()).filename().string();
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool role_is(const char* role) {
  const char* r = std::getenv(kRole);
  return r && std::string(r) == role;
}

// Runs in the parent process started by SuiteChildSeesTheParentsScreen.
TEST(DosExecRole, Parent) {
  if (!role_is("parent")) GTEST_SKIP() << "runs only as the parent of the exec test";
  std::string argv0 = self_path();
  char* argv[] = {argv0.data(), nullptr};
  const bool private_state = std::getenv(kPrivateParent) != nullptr;
  pc98::boot(1, argv, private_state ? pc98::StateSharing::kPrivate : pc98::StateSharing::kWithChildren);
  ASSERT_EQ(state_files_in(std::getenv("XDG_RUNTIME_DIR")), private_state ? 0u : 1u);
  auto& code = pc98::state().text.code;
  for (int i = 0; i < 5; ++i) code[static_cast<size_t>(i)] = static_cast<uint16_t>("HELLO"[i]);
  ASSERT_EQ(pc98::dos_mkdir("A:\\SUB"), 0);
  ASSERT_EQ(pc98::dos_chdir("A:\\SUB"), 0);
  int h = 0;
  ASSERT_EQ(pc98::dos_create("A:\\SUB\\MARK.TXT", 0, &h), 0);
  pc98::dos_close(h);
  setenv(kRole, "child", 1);
  int exit_code = -1;
  ASSERT_EQ(pc98::dos_exec(dos_name_of_self().c_str(), {"--gtest_filter=DosExecRole.Child", "A:\\日本語.TXT"},
                           pc98::kExecWait, &exit_code),
            0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(code[5], 'C') << "the child wrote into the shared screen";
  if (::testing::Test::HasFailure()) return;  // else the overlay's success would hide it
  // Then the overlay: this process becomes the next program.
  setenv(kRole, "overlaid", 1);
  pc98::dos_exec(dos_name_of_self().c_str(), {"--gtest_filter=DosExecRole.Overlaid"}, pc98::kExecOverlay, nullptr);
  ADD_FAILURE() << "the overlay came back";
}

// Takes the parent's process over and ends the session.
TEST(DosExecRole, Overlaid) {
  if (!role_is("overlaid")) GTEST_SKIP() << "runs only as the overlay of the exec test";
  std::string argv0 = self_path();
  char* argv[] = {argv0.data(), nullptr};
  pc98::Machine& m = pc98::boot(1, argv);
  EXPECT_TRUE(m.attached_to_parent());
  auto& code = pc98::state().text.code;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code[static_cast<size_t>(i)], "HELLO"[i]);
}

TEST(DosExecRole, Child) {
  if (!role_is("child")) GTEST_SKIP() << "runs only as the child of the exec test";
  // The command line as the host gave it, through boot like a program's.
  const std::string all = test::read_file("/proc/self/cmdline");
  std::vector<std::string> words;
  for (size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) words.emplace_back(all.c_str() + at);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(std::string(argv[2]), reinterpret_cast<const char*>(u8"A:\\日本語.TXT")) << "UTF-8 on the host";
  pc98::Machine& m = pc98::boot(static_cast<int>(words.size()), argv.data());
  EXPECT_STREQ(argv[2], "A:\\日本語.TXT") << "Shift-JIS inside";
  // The DOS current directory comes through the shared state, and the
  // relative drive path means what it meant to the parent.
  char cd[80];
  ASSERT_EQ(pc98::dos_get_current_dir(1, cd, sizeof cd), 0);
  EXPECT_STREQ(cd, "SUB");
  int h = 0;
  EXPECT_EQ(pc98::dos_open("A:\\SUB\\MARK.TXT", pc98::kOpenRead, &h), 0);
  EXPECT_TRUE(m.attached_to_parent());
  auto& code = pc98::state().text.code;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code[static_cast<size_t>(i)], "HELLO"[i]);
  code[5] = 'C';
}

// Runs the parent role in a process of its own, as a session's first program.
void run_exec_session(bool private_state) {
  test::TempDir temp{"exec-test"};
  std::string dir = temp.path().string();
  std::ofstream(dir + "/keys").close();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(kRole, "parent", 1);
    setenv("PC98_HEADLESS", "1", 1);
    setenv("PC98_KEYS", (dir + "/keys").c_str(), 1);
    // A drive path relative to the host's directory.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("PC98_DRIVES", "A=.", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // the state file goes there
    unsetenv("PC98_STATE");
    unsetenv("PC98_SCREEN");
    if (private_state) setenv(kPrivateParent, "1", 1);
    std::string self = self_path();
    execl(self.c_str(), self.c_str(), "--gtest_filter=DosExecRole.Parent", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The program that ended the session removed the machine state.
  for (auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("pc98-state-", 0), std::string::npos) << e.path();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DosExecTest, SuiteChildSeesTheParentsScreenAndAnOverlayEndsTheSession) {
  if (std::getenv(kRole)) GTEST_SKIP();
  run_exec_session(false);
}

// A program that keeps its state in its own memory puts it into a file when
// it starts one: the child and the overlay still share it.
TEST(DosExecTest, PrivateStateIsSharedOnceAProgramIsStarted) {
  if (std::getenv(kRole)) GTEST_SKIP();
  run_exec_session(true);
}

TEST(DosExecTest, SuiteNamesAndHostNames) {
  if (std::getenv(kRole)) GTEST_SKIP();
  pc98::boot_for_test();
  bool suite = false;
  std::string self = std::filesystem::canonical(self_path()).string();
  // By its DOS name, with or without an extension or a directory.
  for (std::string name :
       {dos_name_of_self(), dos_name_of_self() + ".EXE", "A:\\TX5\\" + dos_name_of_self() + ".COM"}) {
    EXPECT_EQ(pc98::exec_resolve(name.c_str(), &suite), self) << name;
    EXPECT_TRUE(suite);
  }
  EXPECT_NE(pc98::exec_resolve("SH", &suite), "");
  EXPECT_FALSE(suite);
  EXPECT_EQ(pc98::exec_resolve("NO_SUCH_PROGRAM.EXE", &suite), "");
  EXPECT_EQ(pc98::split_command_tail("B:  MANU0001-01 C:\\DIR\\F.TXT "),
            (std::vector<std::string>{"B:", "MANU0001-01", "C:\\DIR\\F.TXT"}));
  EXPECT_EQ(pc98::split_command_tail("\"two words\" x"), (std::vector<std::string>{"two words", "x"}));
  EXPECT_EQ(pc98::shell_quote("a'b"), "'a'\\''b'");
}

// The interactive interpreter knows EXIT in capitals, as the shell message
// tells the user.
TEST(DosExecTest, InteractiveShellKnowsExit) {
  if (std::getenv(kRole)) GTEST_SKIP();
  pc98::boot_for_test();
  for (const char* shell : {"/bin/bash", "/bin/sh"}) {
    if (access(shell, X_OK) != 0) continue;
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const char typed[] = "EXIT 7\n";
    ASSERT_EQ(write(keys[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    close(keys[1]);
    int saved_in = dup(STDIN_FILENO), saved_err = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(keys[0], STDIN_FILENO);
    dup2(null, STDERR_FILENO);  // the prompt
    const char* old = std::getenv("SHELL");
    std::string saved_shell = old ? old : "";
    setenv("SHELL", shell, 1);
    int status = pc98::dos_run_shell(nullptr, nullptr);
    if (old)
      setenv("SHELL", saved_shell.c_str(), 1);
    else
      unsetenv("SHELL");
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_err, STDERR_FILENO);
    for (int fd : {saved_in, saved_err, null, keys[0]}) close(fd);
    EXPECT_EQ(status, 7) << shell;
  }
}

// CTRL+C typed at a program that has the terminal ends that program, not
// the one that started it.
TEST(DosExecTest, InterruptReachesOnlyTheChild) {
  if (std::getenv(kRole)) GTEST_SKIP();
  pc98::boot_for_test();
  std::string out;
  int status = pc98::dos_run_shell("kill -INT $PPID; kill -INT $$; echo not reached", &out);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(out.find("not reached"), std::string::npos);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the program's own handling is back";
}

// A program started from the shell, in another host directory, finds the
// same drives.
TEST(DosExecTest, ChildrenGetTheDriveMapWithAbsolutePaths) {
  if (std::getenv(kRole)) GTEST_SKIP();
  test::TempDir temp{"exec-map"};
  std::string dir = std::filesystem::canonical(temp.path()).string();
  std::filesystem::create_directories(dir + "/x/sub");
  std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string error;
  pc98::set_drive_map(*pc98::parse_drive_map("A=x B=fd:img.d88 C=fd:", &error));
  pc98::boot_for_test();
  ASSERT_EQ(pc98::dos_chdir("A:\\SUB"), 0);
  std::string out;
  EXPECT_EQ(pc98::dos_run_shell("printf '%s|%s' \"$PC98_DRIVES\" \"$(pwd)\"", &out), 0);
  EXPECT_EQ(out, "A=" + dir + "/x B=fd:" + dir + "/img.d88 C=fd:|" + dir + "/x/sub");
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace
