#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal_store.h"
#include "memory_file_system.h"
#include "temp_dir.h"

namespace orvelin::journal {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRoot = "/profile/journal";
const EntryKey kSale{"http://10.0.0.5:8080", "7", "sale"};
const std::string kSaleDir = "/profile/journal/http%3A%2F%2F10%2E0%2E0%2E5%3A8080/7";
const std::string kOld = R"({"rows":[{"code":"6901","qty":1}]})";
const std::string kNew = R"({"rows":[{"code":"6901","qty":1},{"code":"6902","qty":3}]})";

// The value as a fresh store reads it; nullopt when there is none.
std::optional<std::string> readBack(FileSystem& disk, const std::string& root, const EntryKey& key) {
  JournalStore fresh(root, disk);
  ReadResult read;
  std::string error;
  EXPECT_TRUE(fresh.read(key, read, error)) << error;
  EXPECT_FALSE(read.corrupt);
  return read.value;
}

bool holdsTemps(MemoryFileSystem& disk, const std::string& dir) {
  std::vector<std::string> names;
  disk.list(dir, names);
  for (const auto& n : names)
    if (n.find(".tmp-") != std::string::npos) return true;
  return false;
}

TEST(JournalCrash, EveryStopLeavesTheOldOrTheNewValue) {
  using Value = std::optional<std::string>;
  struct Case {
    const char* when;
    bool hadOld;
    std::optional<Step> crash;  // none: the write returned
    bool torn;
    Value afterKill;      // the process died; the page cache survives
    Value afterPowerCut;  // only what was flushed survives
  };
  const Case cases[] = {
      {"half of the new file written", true, Step::Write, true, kOld, kOld},
      {"before the new file is flushed", true, Step::SyncFile, false, kOld, kOld},
      {"after the flush, before the rename", true, Step::Rename, false, kOld, kOld},
      {"after the rename, before the folder is flushed", true, Step::SyncDir, false, kNew, kOld},
      {"after the folder is flushed", true, std::nullopt, false, kNew, kNew},
      {"first write, while its folders are made", false, Step::SyncDir, false, std::nullopt, std::nullopt},
      {"first write, before the new file is flushed", false, Step::SyncFile, false, std::nullopt, std::nullopt},
      {"first write, after the folder is flushed", false, std::nullopt, false, kNew, kNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    MemoryFileSystem disk;
    JournalStore store(kRoot, disk);
    std::string error;
    if (c.hadOld) ASSERT_TRUE(store.write(kSale, kOld, error)) << error;
    if (c.crash) {
      disk.crashAt(*c.crash, c.torn);
      EXPECT_THROW(store.write(kSale, kNew, error), Crash);
    } else {
      ASSERT_TRUE(store.write(kSale, kNew, error)) << error;
    }
    MemoryFileSystem cut = disk.afterPowerCut();
    EXPECT_EQ(readBack(disk, kRoot, kSale), c.afterKill);
    EXPECT_EQ(readBack(cut, kRoot, kSale), c.afterPowerCut);
    EXPECT_FALSE(holdsTemps(disk, kSaleDir)) << "the next store drops what the crash left";
  }
}

TEST(JournalRefusals, OutsideTheLimitsWithTheirTexts) {
  const std::string fourMiB = "\"" + std::string(kMaxValueBytes - 2, 'a') + "\"";
  struct Case {
    EntryKey key;
    std::string value;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {{"s", "u", "sales"}, "{}", "journal entry sales is not known"},
      {{"s", "u", ""}, "{}", "journal entry  is not known"},
      {{"s", "u", "SALE"}, "{}", "journal entry SALE is not known"},
      {{"s", "u", "../sale"}, "{}", "journal entry ../sale is not known"},
      {{"s", "u", "sale.json"}, "{}", "journal entry sale.json is not known"},
      {{"", "u", "sale"}, "{}", "journal server must not be empty"},
      {{"s", "", "sale"}, "{}", "journal user must not be empty"},
      {{std::string(86, '.'), "u", "sale"}, "{}", "journal server is too long"},
      {{"s", std::string(256, 'a'), "sale"}, "{}", "journal user is too long"},
      {{std::string(85, '.'), std::string(255, 'a'), "sale"}, "{}", ""},
      {{"s", "u", "held"}, fourMiB + " ", "journal entry held is larger than 4 MiB"},
      {{"s", "u", "held"}, fourMiB, ""},
      {{"s", "u", "settle"}, "", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "{", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "{'a':1}", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "[1,]", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "NaN", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "undefined", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "{\"a\":1} {}", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "// note\n1", "journal entry settle is not JSON text"},
      {{"s", "u", "wallet"}, "null", ""},
      {{"s", "u", "orphans"}, " [ ] ", ""},
      {{"s", "u", "signout"}, "{\"token\":\"0cc175b9c0f1b6a831c399e269772661\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.name + " " + c.value.substr(0, 20));
    MemoryFileSystem disk;
    JournalStore store(kRoot, disk);
    std::string error;
    EXPECT_EQ(store.write(c.key, c.value, error), !*c.error);
    EXPECT_EQ(error, c.error);
    if (*c.error) {
      EXPECT_TRUE(disk.paths().empty()) << "a refused write touches nothing";
    } else {
      EXPECT_EQ(readBack(disk, kRoot, c.key), c.value);
    }
  }
}

TEST(JournalRefusals, ReadAndRemoveCheckTheKeyAlike) {
  MemoryFileSystem disk;
  JournalStore store(kRoot, disk);
  for (const auto& [key, text] : {std::pair<EntryKey, const char*>{{"s", "u", "notes"}, "journal entry notes is not known"},
                                  {{"", "u", "sale"}, "journal server must not be empty"},
                                  {{"s", std::string(300, 'u'), "sale"}, "journal user is too long"}}) {
    ReadResult read;
    std::string readError, removeError;
    EXPECT_FALSE(store.read(key, read, readError));
    EXPECT_FALSE(store.remove(key, removeError));
    EXPECT_EQ(readError, text);
    EXPECT_EQ(removeError, text);
  }
}

TEST(JournalFailures, DiskErrorsAreReportedAndLeaveTheOldValue) {
  enum class Op { Write, Remove };
  struct Case {
    Op op;
    Step step;
    int err;
    const char* error;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {Op::Write, Step::MakeDir, EACCES, "journal entry sale could not be written: Permission denied", kOld},
      {Op::Write, Step::Create, ENOSPC, "journal entry sale could not be written: No space left on device", kOld},
      {Op::Write, Step::Write, ENOSPC, "journal entry sale could not be written: No space left on device", kOld},
      {Op::Write, Step::SyncFile, EIO, "journal entry sale could not be written: Input/output error", kOld},
      {Op::Write, Step::Rename, EROFS, "journal entry sale could not be written: Read-only file system", kOld},
      // The new value is in place but perhaps not on the disk yet: the caller must know.
      {Op::Write, Step::SyncDir, EIO, "journal entry sale could not be written: Input/output error", kNew},
      {Op::Remove, Step::Remove, EACCES, "journal entry sale could not be written: Permission denied", kOld},
      {Op::Remove, Step::SyncDir, EIO, "journal entry sale could not be written: Input/output error", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    MemoryFileSystem disk;
    JournalStore store(kRoot, disk);
    std::string error;
    ASSERT_TRUE(store.write(kSale, kOld, error)) << error;
    disk.failAt(c.step, c.err);
    EXPECT_FALSE(c.op == Op::Write ? store.write(kSale, kNew, error) : store.remove(kSale, error));
    EXPECT_EQ(error, c.error);
    disk.failAt(c.step, 0);
    EXPECT_FALSE(holdsTemps(disk, kSaleDir)) << "a failed write cleans up after itself";
    EXPECT_EQ(readBack(disk, kRoot, kSale), c.after);
  }
}

TEST(JournalRemove, MissingEntriesAreFine) {
  MemoryFileSystem disk;
  JournalStore store(kRoot, disk);
  std::string error;
  EXPECT_TRUE(store.remove(kSale, error)) << error;
  EXPECT_TRUE(disk.paths().empty()) << "removing nothing makes no folders";
  ASSERT_TRUE(store.write(kSale, kOld, error));
  ASSERT_TRUE(store.write({kSale.server, kSale.user, "held"}, "[]", error));
  EXPECT_TRUE(store.remove(kSale, error)) << error;
  EXPECT_TRUE(store.remove(kSale, error)) << error;
  EXPECT_EQ(readBack(disk, kRoot, kSale), std::nullopt);
  EXPECT_EQ(readBack(disk, kRoot, {kSale.server, kSale.user, "held"}), "[]");
  MemoryFileSystem cut = disk.afterPowerCut();
  EXPECT_EQ(readBack(cut, kRoot, kSale), std::nullopt) << "the removal is flushed";
}

// On the real disk from here on.
struct OnDisk : ::testing::Test {
  TempDir base;
  std::string root() const { return base.path + "/profile/journal"; }
  std::string folder(const EntryKey& key) const {
    return root() + "/" + encodeName(key.server) + "/" + encodeName(key.user);
  }
};

struct CorruptEntries : OnDisk {
  std::string savedTz;
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (savedTz.empty()) unsetenv("TZ");
    else setenv("TZ", savedTz.c_str(), 1);
    tzset();
  }
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::time_t kMarch5th = 1709649007;  // 2024-03-05 14:30:07 UTC

TEST_F(CorruptEntries, AreMovedAsideAndReportedOnce) {
  struct Case {
    const char* what;
    std::string text;  // written as sale.json; "/" makes it a folder
  };
  const Case cases[] = {
      {"torn JSON", R"({"rows":[{"code":"69)"},
      {"an empty file", ""},
      {"no JSON at all", std::string("\x00\xff\xfe garbage", 11)},
      {"a folder in its place", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalStore store(root(), posixFileSystem(), [] { return kMarch5th; });
    const EntryKey held{kSale.server, c.what, "held"}, sale{kSale.server, c.what, "sale"};
    std::string error;
    ASSERT_TRUE(store.write(held, "[1]", error)) << error;
    const std::string target = folder(sale) + "/sale.json";
    if (c.text == "/") fs::create_directory(target);
    else std::ofstream(target, std::ios::binary) << c.text;

    ReadResult read;
    ASSERT_TRUE(store.read(sale, read, error)) << error;
    EXPECT_TRUE(read.corrupt);
    EXPECT_EQ(read.value, std::nullopt);
    ASSERT_TRUE(store.read(sale, read, error)) << error;
    EXPECT_FALSE(read.corrupt) << "reported once";
    EXPECT_EQ(read.value, std::nullopt);

    const std::string aside = folder(sale) + "/sale.json.corrupt-20240305-143007";
    ASSERT_TRUE(fs::exists(aside));
    if (c.text != "/") EXPECT_EQ(fileText(aside), c.text);
    EXPECT_EQ(readBack(posixFileSystem(), root(), held), "[1]") << "the other entries stay";
  }
}

TEST_F(CorruptEntries, AsideNamesNeverCollide) {
  JournalStore store(root(), posixFileSystem(), [] { return kMarch5th; });
  std::string error;
  ASSERT_TRUE(store.write(kSale, kOld, error));
  const std::string dir = folder(kSale);
  for (int i = 0; i < 3; ++i) {
    std::ofstream(dir + "/sale.json") << "{" << i;
    ReadResult read;
    ASSERT_TRUE(store.read(kSale, read, error)) << error;
    EXPECT_TRUE(read.corrupt);
  }
  EXPECT_EQ(fileText(dir + "/sale.json.corrupt-20240305-143007"), "{0");
  EXPECT_EQ(fileText(dir + "/sale.json.corrupt-20240305-143007-2"), "{1");
  EXPECT_EQ(fileText(dir + "/sale.json.corrupt-20240305-143007-3"), "{2");
}

TEST(JournalCorrupt, AnEntryThatCannotBeMovedAsideIsAnError) {
  MemoryFileSystem disk;
  JournalStore store(kRoot, disk);
  std::string error;
  ASSERT_TRUE(store.write(kSale, kOld, error));
  disk.failAt(Step::Read, EIO);
  disk.failAt(Step::Rename, EACCES);
  ReadResult read;
  EXPECT_FALSE(store.read(kSale, read, error));
  EXPECT_EQ(error, "journal entry sale could not be read: Permission denied");
  disk.failAt(Step::Rename, 0);
  ASSERT_TRUE(store.read(kSale, read, error)) << error;
  EXPECT_TRUE(read.corrupt) << "unreadable counts as corrupt";
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(OnDisk, OnlyTheUserMayReadTheJournal) {
  // Set explicitly: neither a strict umask nor an older, open folder decides.
  fs::create_directories(root());
  fs::permissions(root(), fs::perms(0755));
  const mode_t saved = ::umask(0277);
  JournalStore store(root());
  std::string error;
  bool written = store.write(kSale, kOld, error);
  ::umask(saved);
  ASSERT_TRUE(written) << error;

  const std::string server = root() + "/" + encodeName(kSale.server);
  for (const auto& dir : {root(), server, folder(kSale)}) EXPECT_EQ(modeOf(dir), 0700u) << dir;
  EXPECT_EQ(modeOf(folder(kSale) + "/sale.json"), 0600u);

  TempDir fresh;  // folders above the root that are missing are made private too
  JournalStore deep(fresh.path + "/a/b/journal");
  ASSERT_TRUE(deep.write(kSale, kOld, error)) << error;
  EXPECT_EQ(modeOf(fresh.path + "/a"), 0700u);
  EXPECT_EQ(modeOf(fresh.path + "/a/b"), 0700u);
}

TEST(EncodeName, ReadableAndFileNameSafe) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://10.0.0.5:8080", "http%3A%2F%2F10%2E0%2E0%2E5%3A8080"},
      {"../x", "%2E%2E%2Fx"},
      {"/", "%2F"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a b%", "a%20b%25"},
      {"张三", "%E5%BC%A0%E4%B8%89"},
      {"Admin_01-x", "Admin_01-x"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(encodeName(text), encoded) << text;
  EXPECT_EQ(encodeName(std::string("a\0b", 3)), "a%00b");
}

TEST_F(OnDisk, ServersAndUsersNeverSeeEachOther) {
  JournalStore store(root());
  const EntryKey keys[] = {
      {"http://s1", "1", "sale"}, {"http://s1", "2", "sale"}, {"http://s2", "1", "sale"},
      {"../x", "..", "sale"},     {"/", "/", "sale"},          {"..", "../../etc", "sale"},
      {".", "1", "sale"},
  };
  std::string error;
  for (std::size_t i = 0; i < std::size(keys); ++i)
    ASSERT_TRUE(store.write(keys[i], std::to_string(i), error)) << keys[i].server << " " << error;
  for (std::size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(readBack(posixFileSystem(), root(), keys[i]), std::to_string(i)) << keys[i].server;
  EXPECT_EQ(readBack(posixFileSystem(), root(), {"http://s2", "2", "sale"}), std::nullopt);

  ASSERT_TRUE(store.remove(keys[0], error)) << error;
  EXPECT_EQ(readBack(posixFileSystem(), root(), keys[1]), "1");
  EXPECT_EQ(readBack(posixFileSystem(), root(), keys[2]), "2");

  // Everything stays two levels below the root, under encoded names.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(base.path))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"%2E%2E%2Fx/%2E%2E/sale.json", "%2E%2E/%2E%2E%2F%2E%2E%2Fetc/sale.json",
                                             "%2E/1/sale.json", "%2F/%2F/sale.json", "http%3A%2F%2Fs1/2/sale.json",
                                             "http%3A%2F%2Fs2/1/sale.json"}));
}

}  // namespace
}  // namespace orvelin::journal
