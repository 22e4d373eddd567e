/*
 * Checks prepareProfileFolder on real folders: its result, the error text and the mode left on
 * disk. One table covers the states a folder can be in for its own user, and separate tests cover
 * links, other users' folders and a system failure. Whatever is arranged lies under the fixture's
 * root, which TearDown removes. The tests with a foreign owner need root for chown and are skipped
 * otherwise.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "profile_folder.h"

namespace orvelin::app {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so for a link this gives the link's own mode; tests with links ask for the target
// instead. A missing path gives 0, which matches none of the expected modes.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A scratch folder per case, removed afterwards.
class ProfileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/orvelin-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root = name;
    ::chmod(root.c_str(), 0755);  // a home folder as many accounts have it
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

struct Case {
  const char* what;
  std::function<void(const fs::path& folder)> arrange;  // before; the folder is root/share/bc
  ProfileFolder result;
  unsigned mode;          // of the folder itself afterwards (lstat)
  const char* error;      // after "profile folder <path> "
};

// The chmod sets the exact mode, because creation is subject to the umask: under 022 a wanted 0777
// would come out as 0755.
void makeDir(const fs::path& p, unsigned mode) {
  fs::create_directories(p);
  ::chmod(p.c_str(), mode);
}

TEST_F(ProfileFolderTest, FolderIsTheUsersOwnWithMode0700) {
  const Case cases[] = {
      {"missing, its parent too", [](const fs::path&) {}, ProfileFolder::Made, 0700, ""},
      {"missing, its parent there", [](const fs::path& f) { makeDir(f.parent_path(), 0755); },
       ProfileFolder::Made, 0700, ""},
      {"existing 0755 (made by the engine under umask 022)", [](const fs::path& f) { makeDir(f, 0755); },
       ProfileFolder::Tightened, 0700, ""},
      {"existing 0777", [](const fs::path& f) { makeDir(f, 0777); }, ProfileFolder::Tightened, 0700, ""},
      {"existing 0500", [](const fs::path& f) { makeDir(f, 0500); }, ProfileFolder::Tightened, 0700, ""},
      {"existing 0700", [](const fs::path& f) { makeDir(f, 0700); }, ProfileFolder::Kept, 0700, ""},
      {"a file", [](const fs::path& f) { makeDir(f.parent_path(), 0755); std::ofstream(f) << "x"; },
       ProfileFolder::Refused, 0644, "is not a folder"},
  };
  for (const Case& c : cases) {
    // The case's description doubles as a folder name, so rows do not disturb each other and must
    // have distinct descriptions without a slash.
    const fs::path folder = root / c.what / "share" / "bc";
    // Makes the row's own base and nothing below it; whether share and bc exist is left to
    // arrange.
    fs::create_directory(root / c.what);
    ::umask(022);
    // The umask just set also explains the 0644 in the file row: ofstream asks for 0666, and 022
    // takes the two write bits away. It shows that a refused file keeps its mode.
    c.arrange(folder);
    std::string error;
    EXPECT_EQ(prepareProfileFolder(folder, error), c.result) << c.what;
    EXPECT_EQ(modeOf(folder), c.mode) << c.what;
    // An empty c.error means no message at all, so the prefix with the path is added just for rows
    // that expect one.
    EXPECT_EQ(error, *c.error ? "profile folder " + folder.string() + " " + c.error : "") << c.what;
  }
  // missing base folders are made private too, an existing one is left alone
  EXPECT_EQ(modeOf(root / "missing, its parent too" / "share"), 0700u);
  EXPECT_EQ(modeOf(root / "missing, its parent there" / "share"), 0755u);
}

TEST_F(ProfileFolderTest, ALinkLeadsToTheFolderThatIsMadePrivate) {
  const fs::path target = root / "elsewhere", folder = root / "bc";
  makeDir(target, 0755);
  fs::create_directory_symlink(target, folder);
  std::string error;
  EXPECT_EQ(prepareProfileFolder(folder, error), ProfileFolder::Tightened);
  EXPECT_EQ(error, "");
  // Asks the target, as the link's own mode would say nothing about the folder behind it.
  EXPECT_EQ(modeOf(target), 0700u);
  EXPECT_TRUE(fs::is_symlink(folder)) << "the operator's link stays";
}

TEST_F(ProfileFolderTest, ALinkToAnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path target = root / "theirs", folder = root / "bc";
  makeDir(target, 0755);
  // The id merely has to differ from the caller's, which is 0 here.
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(target, folder);
  std::string error;
  EXPECT_EQ(prepareProfileFolder(folder, error), ProfileFolder::Refused);
  EXPECT_EQ(error, "profile folder " + folder.string() + " belongs to another user");
  // Root could have changed this mode, so the untouched 0755 shows that ownership, not a failing
  // chmod, led to the refusal.
  EXPECT_EQ(modeOf(target), 0755u);
}

TEST_F(ProfileFolderTest, AnotherUsersFolderIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path folder = root / "bc";
  makeDir(folder, 0755);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_EQ(prepareProfileFolder(folder, error), ProfileFolder::Refused);
  EXPECT_EQ(error, "profile folder " + folder.string() + " belongs to another user");
  EXPECT_EQ(modeOf(folder), 0755u);
}

TEST_F(ProfileFolderTest, AFailureNamesTheSystemsReason) {
  // A plain file in the middle of the path makes creation fail with ENOTDIR even for root, whom
  // permission bits would not stop.
  const fs::path blocked = root / "file";
  std::ofstream(blocked) << "x";
  std::string error;
  EXPECT_EQ(prepareProfileFolder(blocked / "bc", error), ProfileFolder::Refused);
  EXPECT_EQ(error, "profile folder " + (blocked / "bc").string() + " could not be made: Not a directory");
}

}  // namespace
}  // namespace orvelin::app
