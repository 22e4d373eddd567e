/*
 * Checks the journal store's promises about what is on the disk after a crash, a disk error, a
 * corrupt entry or a folder that isn't the user's. The first tests run on MemoryFileSystem, where
 * a step can be stopped or failed and a power cut simulated; the OnDisk fixtures use a temporary
 * folder on the real file system for modes, links, owners and special files. A common pattern is
 * to act through one store and then look through a new one, by way of readBack, so that only what
 * the disk holds can count. Fixed clocks make the names of entries moved aside predictable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "journal_store.h"
#include "memory_file_system.h"
#include "temp_dir.h"

namespace orvelin::journal {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRoot = "/profile/journal";
const EntryKey kSale{"http://10.0.0.5:8080", "7", "sale"};
// The folder kSale encodes to: ":" becomes %3A, "/" becomes %2F and "." becomes %2E, while the
// user "7" stays as it is.
const std::string kSaleDir = "/profile/journal/http%3A%2F%2F10%2E0%2E0%2E5%3A8080/7";
const std::string kOld = R"({"rows":[{"code":"6901","qty":1}]})";
const std::string kNew = R"({"rows":[{"code":"6901","qty":1},{"code":"6902","qty":3}]})";

// The value as a fresh store reads it; nullopt when there is none.
std::optional<std::string> readBack(FileSystem& disk, const std::string& root, const EntryKey& key) {
  // A new store knows nothing but the disk. Opening and reading through it may also change that
  // disk, since it clears temporary files left by a crash; callers that care must look first.
  JournalStore fresh(root, disk);
  ReadResult read;
  std::string error;
  EXPECT_TRUE(fresh.read(key, read, error)) << error;
  EXPECT_FALSE(read.corrupt);
  return read.value;
}

bool holdsTemps(MemoryFileSystem& disk, const std::string& dir) {
  std::vector<std::string> names;
  // The result of list is not needed: for a missing folder `names` stays empty and the answer is
  // false.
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
  // The two outcomes part where the rename is done but its folder not flushed: the live entry
  // already leads to the new file, the flushed one still to the old. The same SyncDir step stops a
  // first write much earlier, because there the first folder flush belongs to making the folders,
  // and no value exists yet.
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
    // Nothing is armed yet, so the old value is fully flushed before the write under test begins.
    if (c.hadOld) ASSERT_TRUE(store.write(kSale, kOld, error)) << error;
    if (c.crash) {
      disk.crashAt(*c.crash, c.torn);
      EXPECT_THROW(store.write(kSale, kNew, error), Crash);
    } else {
      ASSERT_TRUE(store.write(kSale, kNew, error)) << error;
    }
    // Taken before any readBack, because the fresh store works on `disk` itself and would change
    // what a power cut at the moment of the crash would leave.
    MemoryFileSystem cut = disk.afterPowerCut();
    EXPECT_EQ(readBack(disk, kRoot, kSale), c.afterKill);
    EXPECT_EQ(readBack(cut, kRoot, kSale), c.afterPowerCut);
    // Has to follow the readBack on `disk`, as it is that new store which removes the leftovers.
    EXPECT_FALSE(holdsTemps(disk, kSaleDir)) << "the next store drops what the crash left";
  }
}

TEST(JournalRefusals, OutsideTheLimitsWithTheirTexts) {
  // The two quotes plus kMaxValueBytes - 2 letters make exactly the limit. One more space is still
  // valid JSON but a byte too long, which the table uses as the refused neighbour.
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
      {{std::string(86, '.'), "u", "sale"}, "{}", ""},
      {{std::string(100000, '.'), "u", "sale"}, "{}", ""},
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
      {{"s", "u", "settle"}, R"([\ud800])", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, R"(["\ud80"])", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, R"(["\udzzz"])", "journal entry settle is not JSON text"},
      {{"s", "u", "settle"}, "[\"\xed\xa0\x80\"]", "journal entry settle is not JSON text"},
      {{"s", "u", "wallet"}, "null", ""},
      {{"s", "u", "orphans"}, " [ ] ", ""},
      {{"s", "u", "signout"}, "{\"token\":\"0cc175b9c0f1b6a831c399e269772661\"}", ""},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, since some values are 4 MiB long.
    SCOPED_TRACE(c.key.name + " " + c.value.substr(0, 20));
    MemoryFileSystem disk;
    JournalStore store(kRoot, disk);
    std::string error;
    // `!*c.error` is true when the expected text has no characters, so the one column gives both
    // the expected result and the expected message.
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
  // Only the first element names its type; the braced ones after it take no part in the deduction
  // and are converted to that pair.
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
  // `after` is the live state, not what a power cut would leave. Both SyncDir rows therefore show
  // the change as done, although the call reports an error. The MakeDir row fails even though the
  // folders exist by then, so a write is expected to go through makeDir each time.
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
    // Cleared before reading back, or the armed step could get in the way of the fresh store as
    // well.
    disk.failAt(c.step, 0);
    // Asked before readBack, whose new store would sweep leftovers away and hide a write that did
    // not clean up.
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
  // The second removal meets an existing folder without the entry, unlike the first call of the
  // test, where not even the folders were there.
  EXPECT_TRUE(store.remove(kSale, error)) << error;
  EXPECT_EQ(readBack(disk, kRoot, kSale), std::nullopt);
  EXPECT_EQ(readBack(disk, kRoot, {kSale.server, kSale.user, "held"}), "[]");
  MemoryFileSystem cut = disk.afterPowerCut();
  EXPECT_EQ(readBack(cut, kRoot, kSale), std::nullopt) << "the removal is flushed";
}

// On the real disk from here on.
struct OnDisk : ::testing::Test {
  // The journal root lies two levels down, which leaves room in the base folder for things that
  // must stay outside the journal.
  TempDir base;
  std::string root() const { return base.path + "/profile/journal"; }
  std::string folder(const EntryKey& key) const {
    // Uses the plain encoding for the server, which equals serverFolder only while the encoded
    // name is at most 255 bytes. Tests with longer servers must call serverFolder.
    return root() + "/" + encodeName(key.server) + "/" + encodeName(key.user);
  }
};

struct CorruptEntries : OnDisk {
  std::string savedTz;
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    // The names of entries moved aside contain a formatted time, and the tests expect it in UTC.
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    // An empty saved value stands for a variable that was not set, so TZ is removed rather than
    // set to nothing.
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

// A store with the entry `held` kept and the path of `sale` beside it, to plant things at.
struct Beside {
  std::shared_ptr<JournalStore> store;
  EntryKey held, sale;
  std::string target;
  // Writing `held` first creates the server's and user's folders, so a test can plant something at
  // `target` straight away. The clock is fixed to kMarch5th, which gives the suffix
  // 20240305-143007.
  Beside(const std::string& root, const std::string& user)
      : store(std::make_shared<JournalStore>(root, posixFileSystem(), [] { return kMarch5th; })),
        held{kSale.server, user, "held"},
        sale{kSale.server, user, "sale"},
        target(root + "/" + serverFolder(kSale.server) + "/" + encodeName(user) + "/sale.json") {
    std::string error;
    EXPECT_TRUE(store->write(held, "[1]", error)) << error;
  }
};

TEST_F(CorruptEntries, AreMovedAsideAndReportedOnce) {
  struct Case {
    const char* what;
    std::string text;  // written as sale.json; "/" makes it a folder
  };
  // The garbage text is given its length, 3 bytes plus the 8 of " garbage", because it starts with
  // a zero byte that would otherwise end it at once.
  const Case cases[] = {
      {"torn JSON", R"({"rows":[{"code":"69)"},
      {"an empty file", ""},
      {"no JSON at all", std::string("\x00\xff\xfe garbage", 11)},
      {"a folder in its place", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's description serves as the user name, so each case has a folder of its own under
    // the shared root and can't meet another's files.
    auto [store, held, sale, target] = Beside(root(), c.what);
    std::string error;
    if (c.text == "/") fs::create_directory(target);
    else std::ofstream(target, std::ios::binary) << c.text;

    ReadResult read;
    // Corruption is not an error of the call: read succeeds, with the flag set and no value.
    // Moving the entry aside is what makes the second read report a plain missing entry.
    ASSERT_TRUE(store->read(sale, read, error)) << error;
    EXPECT_TRUE(read.corrupt);
    EXPECT_EQ(read.value, std::nullopt);
    ASSERT_TRUE(store->read(sale, read, error)) << error;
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
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the read. With the clock standing still, the three rounds ask for the same aside name: "{0"
    // gets it bare, "{1" gets -2 and "{2" gets -3.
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
  // The failing read marks the entry as corrupt, which calls for a rename, and that fails too. The
  // message carries the rename's EACCES, not the EIO of the read.
  disk.failAt(Step::Read, EIO);
  disk.failAt(Step::Rename, EACCES);
  ReadResult read;
  EXPECT_FALSE(store.read(kSale, read, error));
  EXPECT_EQ(error, "journal entry sale could not be read: Permission denied");
  // Read stays armed, so the entry is still unreadable; the only difference is that it can now be
  // moved aside.
  disk.failAt(Step::Rename, 0);
  ASSERT_TRUE(store.read(kSale, read, error)) << error;
  EXPECT_TRUE(read.corrupt) << "unreadable counts as corrupt";
}

std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0700 also
  // shows that none of those are set.
  return st.st_mode & 07777;
}

TEST_F(OnDisk, OnlyTheUserMayReadTheJournal) {
  // Set explicitly: neither a strict umask nor an older, open folder decides.
  fs::create_directories(root());
  fs::permissions(root(), fs::perms(0755));
  // This umask would turn a requested 0700 into 0500 and 0600 into 0400. The root above starts out
  // too open instead, so the test covers both directions.
  const mode_t saved = ::umask(0277);
  JournalStore store(root());
  std::string error;
  // The result is kept and asserted only after the umask is back: a failing ASSERT returns at once
  // and would leave the strict mask to the tests that follow.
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
  // Bytes are encoded one at a time, so a three-byte character becomes three escapes. "%" is
  // itself escaped, which keeps a name that already contains "%2F" apart from one with a slash.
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
  // The length is given because a zero byte ends a C string; the table above can't hold this case.
  EXPECT_EQ(encodeName(std::string("a\0b", 3)), "a%00b");
}

TEST_F(OnDisk, ServersAndUsersNeverSeeEachOther) {
  JournalStore store(root());
  const EntryKey keys[] = {
      {"http://s1", "1", "sale"}, {"http://s1", "2", "sale"}, {"http://s2", "1", "sale"},
      {"../x", "..", "sale"},     {"/", "/", "sale"},          {"..", "../../etc", "sale"},
      {".", "1", "sale"},
  };
  // Each key stores its own index as the value, so a mix-up between two folders would show which
  // other key was hit.
  std::string error;
  for (std::size_t i = 0; i < std::size(keys); ++i)
    ASSERT_TRUE(store.write(keys[i], std::to_string(i), error)) << keys[i].server << " " << error;
  for (std::size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(readBack(posixFileSystem(), root(), keys[i]), std::to_string(i)) << keys[i].server;
  // The server s2 and the user 2 each have entries, but not together, so this pair must be empty.
  EXPECT_EQ(readBack(posixFileSystem(), root(), {"http://s2", "2", "sale"}), std::nullopt);

  ASSERT_TRUE(store.remove(keys[0], error)) << error;
  EXPECT_EQ(readBack(posixFileSystem(), root(), keys[1]), "1");
  EXPECT_EQ(readBack(posixFileSystem(), root(), keys[2]), "2");

  // Everything stays two levels below the root, under encoded names.
  std::vector<std::string> files;
  // Walks from the base folder, not the root: a file that had escaped the root would turn up here
  // with a path starting in "../" and break the comparison.
  for (const auto& e : fs::recursive_directory_iterator(base.path))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root()).string());
  // Directory iteration has no fixed order. Six files are left of the seven keys, since keys[0]
  // was removed.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"%2E%2E%2Fx/%2E%2E/sale.json", "%2E%2E/%2E%2E%2F%2E%2E%2Fetc/sale.json",
                                             "%2E/1/sale.json", "%2F/%2F/sale.json", "http%3A%2F%2Fs1/2/sale.json",
                                             "http%3A%2F%2Fs2/1/sale.json"}));
}


TEST(JournalValues, WhatThePageWritesComesBackByteForByte) {
  // JSON.stringify keeps a lone surrogate as its escape; the rest as UTF-8.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  const std::pair<const char*, std::string> cases[] = {
      {"a goods name ending in a lone high surrogate", R"({"rows":[{"name":"苹果\ud800"}]})"},
      {"a lone low surrogate", R"(["\udc00x"])"},
      {"upper-case hex", R"(["\uD800\uDBFF"])"},
      {"a low before a high", R"(["\udc00\ud800"])"},
      {"a high before another escape", R"(["\ud800\u0041\n"])"},
      {"a proper pair as escapes", R"(["\ud83d\ude00"])"},
      {"a proper pair as UTF-8", "[\"\xf0\x9f\x98\x80\"]"},
      {"an escaped backslash before ud800", R"(["\\ud800"])"},
      {"a lone surrogate as a key", R"({"\udfff":1})"},
      {"100,000 levels deep", deep},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    MemoryFileSystem disk;
    JournalStore store(kRoot, disk);
    std::string error;
    ASSERT_TRUE(store.write(kSale, value, error)) << error;
    // Looks at the stored bytes directly, so a change made on writing and undone on reading would
    // not go unnoticed.
    EXPECT_EQ(disk.contents(kSaleDir + "/sale.json"), value);
    EXPECT_EQ(readBack(disk, kRoot, kSale), value);
  }
}

TEST(JournalDiscard, MovesTheEntryAsideOnTheDisk) {
  MemoryFileSystem disk;
  JournalStore store(kRoot, disk, [] { return std::time_t{0}; });
  std::string error;
  EXPECT_TRUE(store.discard(kSale, error)) << "nothing there yet: " << error;
  EXPECT_TRUE(disk.paths().empty()) << "and nothing made";
  ASSERT_TRUE(store.write(kSale, kOld, error)) << error;
  ASSERT_TRUE(store.write({kSale.server, kSale.user, "held"}, "[]", error)) << error;
  EXPECT_TRUE(store.discard(kSale, error)) << error;
  EXPECT_TRUE(store.discard(kSale, error)) << "a missing entry is fine: " << error;
  EXPECT_FALSE(store.discard({kSale.server, kSale.user, "notes"}, error));
  EXPECT_EQ(error, "journal entry notes is not known");

  MemoryFileSystem cut = disk.afterPowerCut();
  EXPECT_EQ(readBack(cut, kRoot, kSale), std::nullopt) << "the rename is flushed";
  // The list comes from a sorted map, so held.json is first. For the other name only the start is
  // compared, because this test does not set the time zone its timestamp depends on.
  std::vector<std::string> names;
  cut.list(kSaleDir, names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "held.json");
  EXPECT_TRUE(names[1].rfind("sale.json.corrupt-", 0) == 0) << names[1];
  EXPECT_EQ(cut.contents(kSaleDir + "/" + names[1]), kOld);
}

TEST(JournalDiscard, AFailedRenameIsReported) {
  MemoryFileSystem disk;
  JournalStore store(kRoot, disk);
  std::string error;
  ASSERT_TRUE(store.write(kSale, kOld, error)) << error;
  // Discard relies on the rename, so a failure there has to reach the caller with the system's
  // text.
  disk.failAt(Step::Rename, EROFS);
  EXPECT_FALSE(store.discard(kSale, error));
  EXPECT_EQ(error, "journal entry sale could not be written: Read-only file system");
}

// Opens of `path` seen by inotify between watch() and opens().
struct OpenWatch {
  // Non-blocking, so that opens() stops when no more events are queued instead of waiting for the
  // next one.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // IN_DONT_FOLLOW puts the watch on a link itself and not on its target, so the target needs a
  // watch of its own.
  void watch(const std::string& path) { EXPECT_GE(::inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_DONT_FOLLOW), 0) << path; }
  int opens() const {
    // Events vary in size: a fixed header followed by `len` bytes of name, which is how the inner
    // loop steps forward. Reading consumes them, so a second call counts only what came since the
    // first.
    alignas(inotify_event) char buf[4096];
    int n = 0;
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++n;
    return n;
  }
  ~OpenWatch() { ::close(fd); }
};

TEST_F(CorruptEntries, OnlyRegularFilesAreOpened) {
  const std::string outside = base.path + "/elsewhere.json";
  std::ofstream(outside) << kOld;
  struct Case {
    const char* what;
    std::function<int(const std::string&)> plant;  // 0, or the errno of a plant the machine refuses
  };
  // Each function reads errno in the same expression as the failing call, before anything else can
  // overwrite it.
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) ? errno : 0; }},
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) ? errno : 0; }},
      {"a character device (the null device)",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) ? errno : 0; }},
      {"a link to a file elsewhere",
       [&](const std::string& p) { return ::symlink(outside.c_str(), p.c_str()) ? errno : 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [store, held, sale, target] = Beside(root(), c.what);
    std::string error;
    // A refused plant, such as a device node without the rights for it, counts as a failure and
    // not as a skip; the remaining cases still run.
    if (int e = c.plant(target)) {
      ADD_FAILURE() << "could not plant it: " << std::generic_category().message(e);
      continue;
    }
    // The watch can only be added once something exists at the path, so it comes after planting
    // and before the read.
    OpenWatch watch;
    watch.watch(target);
    watch.watch(outside);

    // Off this thread, so that a read that hangs fails the test instead of hanging it.
    auto reading = std::async(std::launch::async, [&] {
      JournalStore fresh(root(), posixFileSystem(), [] { return kMarch5th; });
      ReadResult read;
      std::string why;
      bool ok = fresh.read(sale, read, why);
      return std::tuple{ok, read.corrupt, read.value, why};
    });
    // The future of std::async waits for its task when destroyed, so returning with a stuck read
    // would hang the test after all. Opening the FIFO for reading and writing gets the blocked
    // reader going, and the second wait makes sure of it.
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the read hangs";
      ::close(::open(target.c_str(), O_RDWR | O_NONBLOCK));  // a writer comes and goes: the FIFO's reader gets its end
      ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    auto [ok, corrupt, value, why] = reading.get();
    EXPECT_TRUE(ok) << why;
    EXPECT_TRUE(corrupt);
    EXPECT_EQ(value, std::nullopt);
    // Checked before fileText(outside) further down, which opens the watched file itself and would
    // be counted.
    EXPECT_EQ(watch.opens(), 0) << "opened";

    // lstat looks at the thing itself; stat would follow the planted link and report the regular
    // file behind it.
    struct stat planted {}, aside {};
    ASSERT_EQ(::lstat((target + ".corrupt-20240305-143007").c_str(), &aside), 0) << "moved aside";
    EXPECT_NE(::lstat(target.c_str(), &planted), 0);
    EXPECT_FALSE(S_ISREG(aside.st_mode)) << "the thing itself, not a copy";
    EXPECT_EQ(fileText(outside), kOld) << "a link's target is left alone";
    EXPECT_EQ(readBack(posixFileSystem(), root(), held), "[1]") << "the other entries stay";
    ASSERT_TRUE(store->write(sale, kNew, error)) << error;
    EXPECT_EQ(readBack(posixFileSystem(), root(), sale), kNew) << "and the entry is kept again";
  }
}

// Another desktop account's folders and files: the test runs as root and
// hands them to nobody (65534).
struct Foreign : OnDisk {
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the bodies may count on chown to
    // succeed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  }
};

TEST_F(Foreign, FoldersAndFilesOfAnotherUserAreRefused) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* what;
    std::function<std::string(const std::string& server, const std::string& user)> given;  // the path given away
    const char* readError;
    const char* writeError;
  };
  // An entry in the user's own folder is refused for reading but has no write error: a write
  // renames a new file over it, for which the folder's owner matters. With a foreign folder both
  // directions are refused.
  const Case cases[] = {
      {"the user's folder", [](const std::string&, const std::string& user) { return user; },
       "journal entry sale could not be read: its folder belongs to another user",
       "journal entry sale could not be written: its folder belongs to another user"},
      {"the server's folder", [](const std::string& server, const std::string&) { return server; },
       "journal entry sale could not be read: its folder belongs to another user",
       "journal entry sale could not be written: its folder belongs to another user"},
      {"the entry", [](const std::string&, const std::string& user) { return user + "/sale.json"; },
       "journal entry sale could not be read: it belongs to another user", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case, so the ownership changed in one does not reach the next.
    const EntryKey sale{"http://s" + std::to_string(++n), "7", "sale"};
    const std::string server = root() + "/" + serverFolder(sale.server), user = folder(sale);
    fs::create_directories(user);
    const std::string planted = R"({"rows":[{"name":"planted"}]})";
    std::ofstream(user + "/sale.json") << planted;
    const std::string given = c.given(server, user);
    // Only this one path changes hands; the folders around it stay with the user who runs the
    // test, so it alone must cause the refusal.
    ASSERT_EQ(::chown(given.c_str(), kNobody, kNobody), 0);

    JournalStore store(root());
    ReadResult read;
    std::string error;
    EXPECT_FALSE(store.read(sale, read, error));
    EXPECT_EQ(read.value, std::nullopt);
    EXPECT_EQ(error, c.readError);
    EXPECT_FALSE(store.discard(sale, error));
    // Discard has to move the foreign entry itself. It is therefore refused even where a write is
    // allowed, and needs its own text in the case without a write error.
    EXPECT_EQ(error, *c.writeError ? c.writeError : "journal entry sale could not be written: it belongs to another user");
    EXPECT_EQ(fileText(user + "/sale.json"), planted) << "left as it was";
    // Our own value may take the place of a planted entry in our own folder.
    error.clear();
    EXPECT_EQ(store.write(sale, kNew, error), !*c.writeError);
    EXPECT_EQ(error, c.writeError);
  }
}

TEST_F(Foreign, ARootOfAnotherUserIsRefused) {
  fs::create_directories(root());
  ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
  JournalStore store(root());
  std::string error;
  EXPECT_FALSE(store.write(kSale, kNew, error));
  EXPECT_EQ(error, "journal entry sale could not be written: its folder belongs to another user");
  // The refusal comes before any folder is made below the foreign root.
  EXPECT_FALSE(fs::exists(folder(kSale)));
}

TEST_F(OnDisk, FoldersReachedThroughALinkAreMovedAside) {
  struct Case {
    const char* what;
    bool server;  // the server's folder is the link, else the user's
  };
  const Case cases[] = {{"a linked user folder", false}, {"a linked server folder", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryKey sale{"http://s" + std::to_string(++n), "7", "sale"};
    const std::string server = root() + "/" + serverFolder(sale.server);
    // Someone's folder, open to all, with an entry in it.
    const std::string target = base.path + "/target" + std::to_string(n);
    // The planted entry sits where the store would find it through the link: below "7" when the
    // link takes the place of the server's folder, directly in the target when it takes the
    // user's.
    const std::string targetEntry = c.server ? target + "/7/sale.json" : target + "/sale.json";
    fs::create_directories(parentOf(targetEntry));
    fs::permissions(target, fs::perms(0755));
    const std::string planted = R"({"rows":[{"name":"planted"}]})";
    std::ofstream(targetEntry) << planted;
    // Makes only the folders above the link, so that its own name is still free.
    fs::create_directories(c.server ? root() : server);
    const std::string link = c.server ? server : folder(sale);
    fs::create_directory_symlink(target, link);

    JournalStore store(root(), posixFileSystem(), [] { return kMarch5th; });
    ReadResult read;
    std::string error;
    // The read succeeds without a value, as if there were no entry: the link is moved aside
    // instead of being followed.
    ASSERT_TRUE(store.read(sale, read, error)) << error;
    EXPECT_EQ(read.value, std::nullopt) << "not read through the link";
    EXPECT_TRUE(fs::is_symlink(link + ".corrupt-20240305-143007")) << "the link moved aside";
    ASSERT_TRUE(store.write(sale, kNew, error)) << error;
    EXPECT_EQ(readBack(posixFileSystem(), root(), sale), kNew);
    EXPECT_FALSE(fs::is_symlink(link));
    // A real, private folder now stands where the link was, made by the write.
    EXPECT_EQ(modeOf(link), 0700u);

    EXPECT_EQ(modeOf(target), 0755u) << "the target untouched";
    EXPECT_EQ(fileText(targetEntry), planted);
    // Counts folders as well as files: "7" and "7/sale.json" make 2 for the server case,
    // "sale.json" alone makes 1 for the user case. A temporary or new file in the target would
    // raise the number.
    std::size_t inTarget = 0;
    for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) ++inTarget;
    EXPECT_EQ(inTarget, c.server ? 2u : 1u) << "nothing written into it";
  }
}

TEST_F(Foreign, ALinkOfAnotherUserIsRefused) {
  const std::string server = root() + "/" + serverFolder(kSale.server);
  fs::create_directories(server);
  fs::create_directory_symlink(base.path, folder(kSale));
  // lchown changes the owner of the link itself; chown would follow it and give away the base
  // folder.
  ASSERT_EQ(::lchown(folder(kSale).c_str(), 65534, 65534), 0);
  JournalStore store(root());
  ReadResult read;
  std::string error;
  EXPECT_FALSE(store.read(kSale, read, error));
  EXPECT_EQ(error, "journal entry sale could not be read: its folder belongs to another user");
  EXPECT_TRUE(fs::is_symlink(folder(kSale))) << "not moved";
}

TEST(ServerFolder, TodaysNameWhenItFitsABoundedOneElse) {
  const std::string dots85(85 * 3, ' ');
  // A long name becomes a start of at most 190 encoded bytes, "~" and 64 hex digits, 255 at most.
  // "http%3A%2F%2F" with 177 letters fills the 190 exactly. The CJK name stops at 189, which is 21
  // characters of 9 bytes each, because a further one would not fit whole.
  const std::pair<std::string, std::string> cases[] = {
      {"http://10.0.0.5:8080", "http%3A%2F%2F10%2E0%2E0%2E5%3A8080"},
      {"http://收银.中国", "http%3A%2F%2F%E6%94%B6%E9%93%B6%2E%E4%B8%AD%E5%9B%BD"},
      // 255 bytes encoded: the longest that keeps today's form
      {std::string(85, '.'), encodeName(std::string(85, '.'))},
      {std::string(86, '.'),
       "%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E"
       "%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E%2E"
       "~6d2e1b262a9aee883cc33f0fbbbacc8748df3ed680ed7b9156f17f8b42aacb12"},
      // 29 CJK characters: 261 bytes encoded
      {"门店收银后台服务器示例商贸有限公司总部华东区一号店东门收银",
       "%E9%97%A8%E5%BA%97%E6%94%B6%E9%93%B6%E5%90%8E%E5%8F%B0%E6%9C%8D%E5%8A%A1%E5%99%A8%E7%A4%BA%E4%BE%8B%E5%95%86"
       "%E8%B4%B8%E6%9C%89%E9%99%90%E5%85%AC%E5%8F%B8%E6%80%BB%E9%83%A8%E5%8D%8E%E4%B8%9C"
       "~97742f9900fcb6e42d806fcdd97a1b676dfa493706175a1ce8853791ac0fd3ad"},
      // the same start, told apart by the hash
      {"http://" + std::string(300, 'a'),
       "http%3A%2F%2F" + std::string(177, 'a') + "~550b58f0af353fc483e1d03c953bec41731362fa82071e71f7a28803fa984083"},
      {"http://" + std::string(300, 'a') + "x",
       "http%3A%2F%2F" + std::string(177, 'a') + "~6a126bc85d163948d885408f1ecc8d04bf87b811f67a790dceb5635ffae1e89a"},
  };
  for (const auto& [server, name] : cases) {
    EXPECT_EQ(serverFolder(server), name) << server;
    // 255 bytes is the usual limit for a single file name on Linux file systems.
    EXPECT_LE(serverFolder(server).size(), 255u);
  }
}

TEST_F(OnDisk, LongServerAddressesAreKeptAndTodaysFoldersStillRead) {
  const std::string cjk = "门店收银后台服务器示例商贸有限公司总部华东区一号店东门收银";
  JournalStore store(root());
  std::string error;
  // The second server encodes to 6,000 bytes, far beyond what a single folder name can hold.
  for (const auto& server : {cjk, std::string(2000, '%')}) {
    const EntryKey sale{server, "7", "sale"};
    ASSERT_TRUE(store.write(sale, kNew, error)) << error;
    EXPECT_EQ(readBack(posixFileSystem(), root(), sale), kNew);
    EXPECT_TRUE(fs::exists(root() + "/" + serverFolder(server) + "/7/sale.json"));
  }
  // a folder kept by an earlier version
  const EntryKey old{std::string(85, '/'), "7", "held"};
  // 85 slashes encode to 255 bytes, the longest name that is still used unshortened. The folder is
  // built by hand with encodeName, so the read succeeds only if the store looks under that same
  // plain name.
  fs::create_directories(root() + "/" + encodeName(old.server) + "/7");
  std::ofstream(root() + "/" + encodeName(old.server) + "/7/held.json") << "[1]";
  EXPECT_EQ(readBack(posixFileSystem(), root(), old), "[1]");
}

}  // namespace
}  // namespace orvelin::journal
