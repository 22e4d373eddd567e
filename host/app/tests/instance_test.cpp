/*
 * Plays both sides of the single-instance handshake over a Unix socket in a scratch folder. An
 * InstanceListener takes the folder and a callback, and askRunningInstance returns whether a
 * listener answered. An answer needs a turning event loop, so the tests that expect one hold a
 * LoopThread, and they count callbacks in an atomic because these need not run on the test's
 * thread. Listeners live in scopes, as their end is what removes the socket file.
 */
#include "instance.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loop_thread.h"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace orvelin::app;
using namespace std::chrono_literals;

namespace {

struct Instance : ::testing::Test {
  // dir is named but not made here, so a plain listen has to create it; tests that need it
  // beforehand make it themselves.
  std::string root, dir;
  void SetUp() override {
    char pattern[] = "/tmp/orvelin-instance-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    dir = root + "/run";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Uses lstat, so a symlink shows its own mode and not its target's. The mask drops the file type
  // and keeps the permission bits.
  mode_t mode(const std::string& path) const {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
};

// A socket file left by a terminal that died: bound, then closed.
void leaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound Unix socket does not unlink its path, so the file stays with nobody behind it.
  close(fd);
}

}  // namespace

TEST_F(Instance, ASecondStartReachesTheFirstOnly) {
  EXPECT_FALSE(askRunningInstance(dir)) << "nothing runs yet";
  std::atomic<int> raised = 0;
  {
    // Declared before the listener and so destroyed after it: the loop still turns while the
    // listener is taken down.
    orvelin::httptest::LoopThread loop;
    InstanceListener first;
    std::string error;
    ASSERT_TRUE(first.listen(dir, [&] { ++raised; }, error)) << error;
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_TRUE(askRunningInstance(dir));
    EXPECT_TRUE(askRunningInstance(dir));
    EXPECT_EQ(raised, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/instance")) << "the socket goes with the terminal";
  EXPECT_FALSE(askRunningInstance(dir));
}

TEST_F(Instance, AStaleSocketDoesNotStopAStart) {
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  leaveStaleSocket(dir + "/instance");
  EXPECT_FALSE(askRunningInstance(dir));
  orvelin::httptest::LoopThread loop;
  InstanceListener next;
  std::string error;
  std::atomic<int> raised = 0;
  ASSERT_TRUE(next.listen(dir, [&] { ++raised; }, error)) << error;
  EXPECT_TRUE(askRunningInstance(dir));
  EXPECT_EQ(raised, 1);
}

// A terminal whose loop does not turn (busy, stopped) is not waited for forever.
TEST_F(Instance, AnInstanceThatDoesNotAnswerIsGivenUp) {
  // No LoopThread here, on purpose: listen succeeds, but nothing runs to answer. The 300 ms limit
  // must end the wait, and the 3 s bound leaves room for a slow machine.
  InstanceListener stuck;
  std::string error;
  ASSERT_TRUE(stuck.listen(dir, [] {}, error)) << error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(askRunningInstance(dir, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(Instance, TheFolderIsTheUsersOwnAndPrivate) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    std::string error;  // "" : it listens; after "<dir>: "
  };
  const Case cases[] = {
      {"made by the terminal", [](const std::string&) {}, ""},
      {"found readable by others", [](const std::string& d) { mkdir(d.c_str(), 0755); }, ""},
      {"a symlink to another folder",
       [this](const std::string& d) {
         mkdir((root + "/elsewhere").c_str(), 0700);
         symlink((root + "/elsewhere").c_str(), d.c_str());
       },
       "not a folder of this user's own"},
      {"a file", [](const std::string& d) { close(creat(d.c_str(), 0600)); }, "Not a directory"},
  };
  for (const auto& c : cases) {
    // Clears what the row before left. For a symlink this removes the link itself, not the folder
    // it leads to.
    std::filesystem::remove_all(dir);
    c.prepare(dir);
    InstanceListener listener;
    std::string error;
    EXPECT_EQ(listener.listen(dir, [] {}, error), c.error.empty()) << c.name;
    if (c.error.empty()) EXPECT_EQ(mode(dir), 0700u) << c.name;
    else EXPECT_EQ(error, dir + ": " + c.error) << c.name;
  }
}

// Another desktop user reaching the socket (a folder opened up by hand) is
// not answered, and nothing is raised for it.
TEST_F(Instance, AnotherUserIsNotAnswered) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  orvelin::httptest::LoopThread loop;
  InstanceListener first;
  std::string error;
  std::atomic<int> raised = 0;
  ASSERT_TRUE(first.listen(dir, [&] { ++raised; }, error)) << error;
  // mkdtemp made root 0700, so root, dir and socket are all opened up; otherwise file permissions
  // would stop the child before the listener could judge who is asking.
  chmod(root.c_str(), 0755);
  chmod(dir.c_str(), 0777);
  chmod((dir + "/instance").c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since setgid would fail once setuid has given up root. Exit code 2
    // keeps a failed switch apart from 1, an answer that should not have come.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit skips destructors and exit handlers, so the child does not take down the listener and
    // scratch folder it shares with the parent.
    _exit(askRunningInstance(dir, 500ms) ? 1 : 0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(raised, 0);
}
