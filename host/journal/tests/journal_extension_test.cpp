/*
 * Drives the journal commands the way a page does: a call goes through the bridge's permission
 * check to the extension and its store, and the reply comes back as a task on a loop that the test
 * runs itself. Terminal holds that chain, with send for calls left pending and call for one that
 * waits for its reply. Most tests keep the journal in a MemoryFileSystem, so they can fail a step
 * or look at what was stored. The last one forks a real process, kills it in the middle of its
 * writes and reads the real disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "extensions.h"
#include "journal_extension.h"
#include "memory_file_system.h"
#include "task_queue.h"
#include "temp_dir.h"

namespace orvelin::journal {
namespace {

using bridge::Json;
using bridge::Outcome;

constexpr const char* kContent = "http://orvelin.localhost:47815";
constexpr const char* kRoot = "/profile/journal";

// The bridge as the host assembles it, with the journal on `disk` and a loop
// that the test runs itself.
struct Terminal {
  // Declared before the bridge so that it is destroyed after it: the extension inside the bridge
  // holds a callback that posts to this queue.
  TaskQueue loop;
  std::unique_ptr<bridge::Bridge> bridge;

  explicit Terminal(std::unique_ptr<JournalStore> store) {
    auto journal = std::make_unique<JournalExtension>(std::move(store),
                                                      [this](std::function<void()> t) { loop.post(std::move(t)); });
    // The permissions are built from the raw pointer while `journal` still owns the extension; the
    // move into the bridge has to come after.
    bridge = std::make_unique<bridge::Bridge>(bridge::mainWindowPermissions(kContent, {journal.get()}));
    bridge->addExtension(std::move(journal));
  }

  // Sends the call; `out` receives the reply whenever the loop runs it.
  void send(std::string_view key, const Json& args, std::vector<Outcome>& out,
            const bridge::Caller& caller = {"main", kContent}) {
    // The callback keeps a reference to `out`, so the vector must live until the reply has run or
    // the loop is gone.
    bridge->dispatch(caller, key, args, [&out](Outcome o) { out.push_back(std::move(o)); });
  }

  Outcome call(std::string_view key, const Json& args) {
    std::vector<Outcome> replies;
    send(key, args, replies);
    // A missing reply is recorded as a failure and turned into an error outcome, so the caller
    // compares texts instead of taking the front of an empty vector.
    EXPECT_TRUE(loop.runUntil([&] { return !replies.empty(); })) << key << ": no reply";
    return replies.empty() ? Outcome::failure("no reply") : replies.front();
  }
};

Json key(const char* name, const char* user = "7") {
  return {{"server", "http://10.0.0.5:8080"}, {"user", user}, {"name", name}};
}

Json withValue(Json args, const Json& value) {
  args["value"] = value;
  return args;
}

// What the page gets: the value, or the error text.
std::string shown(const Outcome& o) { return o.ok ? o.value.dump() : o.error; }

TEST(JournalCommands, AnswerWithTheirTexts) {
  MemoryFileSystem disk;
  Terminal t(std::make_unique<JournalStore>(kRoot, disk));
  struct Case {
    const char* key;
    Json args;
    const char* reply;
  };
  // The rows run in order on one terminal, so each read shows what the rows above it left behind.
  // User 8 finds nothing although user 7 has used the same name. The oversized value is all spaces
  // and so not JSON either; its reply shows that the size is checked first.
  const Case cases[] = {
      {"journal.read", key("sale"), R"({"corrupt":false,"value":null})"},
      {"journal.write", withValue(key("sale"), R"({"rows":[1]})"), "null"},
      {"journal.read", key("sale"), R"({"corrupt":false,"value":"{\"rows\":[1]}"})"},
      {"journal.discard", key("sale"), "null"},
      {"journal.read", key("sale"), R"({"corrupt":false,"value":null})"},
      {"journal.discard", key("sale"), "null"},
      {"journal.discard", key("notes"), "journal entry notes is not known"},
      {"journal.discard", {{"server", "s"}, {"name", "sale"}},
       "invalid arguments for command journal.discard: missing required argument `user`"},
      {"journal.write", withValue(key("held"), R"([{"name":"\ud800"}])"), "null"},
      {"journal.read", key("held"), R"({"corrupt":false,"value":"[{\"name\":\"\\ud800\"}]"})"},
      {"journal.read", key("sale", "8"), R"({"corrupt":false,"value":null})"},
      {"journal.write", withValue(key("notes"), "{}"), "journal entry notes is not known"},
      {"journal.write", withValue(key("sale"), "{"), "journal entry sale is not JSON text"},
      {"journal.write", withValue(key("held"), std::string(kMaxValueBytes + 1, ' ')),
       "journal entry held is larger than 4 MiB"},
      {"journal.write", key("sale"), "invalid arguments for command journal.write: missing required argument `value`"},
      {"journal.write", withValue(key("sale"), Json{{"rows", Json::array()}}),
       "invalid arguments for command journal.write: argument `value` must be a string"},
      {"journal.read", {{"server", "s"}, {"user", "u"}, {"name", 5}},
       "invalid arguments for command journal.read: argument `name` must be a string"},
      {"journal.remove", {{"user", "u"}, {"name", "sale"}},
       "invalid arguments for command journal.remove: missing required argument `server`"},
      {"journal.read", {{"server", "s"}, {"name", "sale"}},
       "invalid arguments for command journal.read: missing required argument `user`"},
      {"journal.read", Json::array(), "invalid arguments for command journal.read: expected a JSON object"},
      {"journal.remove", key("sale"), "null"},
      {"journal.remove", key("sale"), "null"},
      {"journal.read", key("sale"), R"({"corrupt":false,"value":null})"},
      {"journal.list", key("sale"), "Command journal.list not allowed by ACL"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(t.call(c.key, c.args)), c.reply) << c.key << " " << c.args.dump();
}

TEST(JournalCommands, ACorruptEntryIsReportedOnce) {
  MemoryFileSystem disk;
  Terminal t(std::make_unique<JournalStore>(kRoot, disk));
  ASSERT_EQ(shown(t.call("journal.write", withValue(key("held"), "[]"))), "null");
  // An entry that can't be read counts as corrupt and is moved aside. That is why the second read,
  // with the fault cleared, finds no entry rather than the old "[]".
  disk.failAt(Step::Read, EIO);
  EXPECT_EQ(shown(t.call("journal.read", key("held"))), R"({"corrupt":true,"value":null})");
  disk.failAt(Step::Read, 0);
  EXPECT_EQ(shown(t.call("journal.read", key("held"))), R"({"corrupt":false,"value":null})");
}

TEST(JournalCommands, OnlyTheContentMayCall) {
  MemoryFileSystem disk;
  Terminal t(std::make_unique<JournalStore>(kRoot, disk));
  std::vector<Outcome> replies;
  // One caller has the right window with a foreign origin, the other the right origin with another
  // window; both parts have to match.
  t.send("journal.write", withValue(key("sale"), "1"), replies, {"main", "https://example.test"});
  t.send("journal.read", key("sale"), replies, {"popup", kContent});
  // The loop has not run here, so refusals are answered inside dispatch itself, unlike accepted
  // calls.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].error, "Command journal.write not allowed by ACL");
  EXPECT_EQ(replies[1].error, "Command journal.read not allowed by ACL");
  EXPECT_TRUE(disk.paths().empty());
}

TEST(JournalCommands, RepliesComeOnTheLoopInTheOrderOfTheCalls) {
  MemoryFileSystem disk;
  Terminal t(std::make_unique<JournalStore>(kRoot, disk));
  std::vector<Outcome> replies;
  std::vector<std::thread::id> threads;
  for (const char* value : {R"({"n":1})", R"({"n":2})", R"({"n":3})"})
    t.bridge->dispatch({"main", kContent}, "journal.write", withValue(key("sale"), value), [&](Outcome o) {
      // No lock is needed for these vectors: runUntil runs the posted tasks on the thread that
      // calls it, which is the test's own.
      replies.push_back(std::move(o));
      threads.push_back(std::this_thread::get_id());
    });
  t.send("journal.read", key("sale"), replies);
  EXPECT_TRUE(replies.empty()) << "nothing answers before the loop runs";

  // Four replies are due, three writes and one read. Only the writes note their thread, so
  // `threads` ends up with three ids.
  ASSERT_TRUE(t.loop.runUntil([&] { return replies.size() == 4; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shown(replies[i]), "null");
  EXPECT_EQ(shown(replies[3]), R"({"corrupt":false,"value":"{\"n\":3}"})") << "the later write wins";
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(JournalCommands, AcceptedWritesFinishWhenTheExtensionGoes) {
  MemoryFileSystem disk;
  std::vector<Outcome> replies;
  {
    Terminal t(std::make_unique<JournalStore>(kRoot, disk));
    for (int n = 1; n <= 20; ++n) t.send("journal.write", withValue(key("sale"), std::to_string(n)), replies);
    t.send("journal.remove", key("held"), replies);
    t.bridge.reset();  // the loop has ended: no reply runs, but the work is done
  }
  EXPECT_TRUE(replies.empty());
  // Entry 20 was the last of twenty writes queued before the bridge went, so finding it shows that
  // the queue was worked off and not dropped.
  JournalStore fresh(kRoot, disk);
  ReadResult read;
  std::string error;
  ASSERT_TRUE(fresh.read({"http://10.0.0.5:8080", "7", "sale"}, read, error)) << error;
  EXPECT_EQ(read.value, "20");
}

// A sale value of `rows` rows as the page would keep it.
std::string saleValue(int n, int rows) {
  // `n` tells the reader which write it got. With 100 rows the notes alone come to 90,000 bytes,
  // so a value cut short would be noticed.
  Json sale = {{"n", n}, {"customer", {{"id", 77}, {"name", "张三"}}}, {"rows", Json::array()}};
  for (int i = 0; i < rows; ++i)
    sale["rows"].push_back({{"code", "6901234567" + std::to_string(100 + i)}, {"qty", 1}, {"note", std::string(900, 'x')}});
  return sale.dump();
}

// The terminal's process writes through the journal and says which writes
// resolved; then its whole process group dies at once. What resolved must be
// on the disk for a new process.
TEST(JournalPowerCut, AResolvedWriteSurvivesTheProcessGroupBeingKilled) {
  TempDir dir;
  const std::string root = dir.path + "/profile/journal";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child gets a process group of its own, so that the kill of the whole group below does not
  // hit the test runner.
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(pipeFds[0]);
    // Built after the fork, because a forked child has only the thread that called fork; worker
    // threads started earlier would be missing in it.
    Terminal t(std::make_unique<JournalStore>(root));
    for (int n = 1;; ++n) {
      Outcome reply = t.call("journal.write", withValue(key("sale"), saleValue(n, 100)));
      // _exit skips the exit handlers and buffered output that the child inherited from the test
      // runner. A number is sent only after its write was answered with success.
      if (!reply.ok) ::_exit(3);
      ::dprintf(pipeFds[1], "%d\n", n);
    }
  }
  ::setpgid(child, child);  // either side may win the race; both ask for the same
  ::close(pipeFds[1]);
  FILE* reports = ::fdopen(pipeFds[0], "r");
  int resolved = 0;
  // Ends at 25, or at end of file if the child dies early. End of file can only come because the
  // parent has closed its own copy of the writing end.
  while (resolved < 25 && std::fscanf(reports, "%d", &resolved) == 1) {
  }
  // The next write is on its way now.
  ASSERT_EQ(::kill(-child, SIGKILL), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::fclose(reports);
  ASSERT_EQ(resolved, 25) << "the child stopped early (status " << status << ")";

  JournalStore fresh(root);
  ReadResult read;
  std::string error;
  ASSERT_TRUE(fresh.read({"http://10.0.0.5:8080", "7", "sale"}, read, error)) << error;
  EXPECT_FALSE(read.corrupt);
  ASSERT_TRUE(read.value);
  const Json sale = Json::parse(*read.value);
  // Not an equality: the child goes on writing until the kill lands, so write 26 or a later one
  // may already be in place.
  EXPECT_GE(sale["n"].get<int>(), resolved);
  EXPECT_EQ(sale["rows"].size(), 100u);
}

}  // namespace
}  // namespace orvelin::journal
