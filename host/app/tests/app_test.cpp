/*
 * Runs the application against a shell without a real window, whose loop replays a list of page
 * calls through the real bridge. A test fills in the calls, runs, then checks the exit code, the
 * recorded replies and window settings, the error text or the journal on disk. Journal replies
 * come back through the shell's task queue, so the loop has to pump it while it waits. The
 * start-up thread is tested by itself, without a shell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app_context.h"
#include "application.h"
#include "asset_table.h"
#include "content_server.h"
#include "extensions.h"
#include "journal_store.h"
#include "task_queue.h"

namespace orvelin::app {
namespace {

// Plays page calls into the bridge while "running", like a page would.
class FakeShell : public shell::Shell {
 public:
  struct Call {
    std::string key;
    bridge::Json args;
  };
  std::vector<Call> calls;          // made in order once the loop runs
  std::vector<bridge::Outcome> replies;
  std::vector<std::string> scripts;
  std::optional<shell::WindowSettings> window;
  bool canServe = true;
  bool served = false;
  bool exited = false;
  int exitCode = 0;

  bool serveContent(const content::ContentServer&, std::string& error) override {
    if (!canServe) error = "Address already in use";
    served = canServe;
    return canServe;
  }
  void addDocumentStartScript(std::string source) override {
    EXPECT_FALSE(window) << "scripts must be in place before the first load";
    scripts.push_back(std::move(source));
  }
  void setBridgeHandler(shell::BridgeHandler h) override { handler = std::move(h); }
  bool createWindow(const shell::WindowSettings& settings, std::string&) override {
    window = settings;
    return true;
  }
  // Plays the calls in order, by default waiting for each answer before the next call. An empty
  // list returns 0 at once.
  int run() override {
    for (const auto& c : calls) {
      if (exited) break;  // the loop is gone: later calls never arrive
      // Counted before the call, because a handler may answer before it returns; the wait below
      // then ends immediately.
      std::size_t before = replies.size();
      // The origin is the one runApplication builds the permissions for, so a refusal comes from
      // the command or its arguments.
      handler({c.key, c.args, {"main", std::string(content::kOrigin)}},
              [this](bridge::Outcome o) { replies.push_back(std::move(o)); });
      if (awaitReplies) EXPECT_TRUE(loop.runUntil([&] { return replies.size() > before; })) << c.key;
    }
    return exited ? exitCode : 0;  // no exit request: the window was closed
  }
  // Only records the request. The call in progress still gets its reply, and run() stops before
  // the next one.
  void exit(int code) override {
    exited = true;
    exitCode = code;
  }
  void post(std::function<void()> task) override { loop.post(std::move(task)); }

  bool awaitReplies = true;  // else the next call goes at once, as a busy page's would

 private:
  shell::BridgeHandler handler;
  // Belongs to the shell, which outlives runApplication, so the journal can still post while it
  // finishes its last writes.
  journal::TaskQueue loop;
};

struct App : ::testing::Test {
  // Declared before context, which keeps its address. An empty table is enough, as this shell
  // never asks the server for content.
  content::AssetTable assets{content::AssetTableData{}};
  AppContext context = makeContext(assets);
  FakeShell shell;
  std::ostringstream errors;
  std::string profile;

  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/orvelin-app-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    profile = pattern;
    context.journalDir = profile + "/journal";
  }
  void TearDown() override { std::filesystem::remove_all(profile); }

  int run() { return runApplication(shell, context, errors); }
};

TEST_F(App, ExitCodeOfTheCommandEndsTheProgram) {
  for (int code : {0, 3, 255}) {
    // exited stays set once a run has ended this way, so each code needs its own shell.
    FakeShell fresh;
    fresh.calls = {{"greet", {{"name", "x"}}}, {"process.exit", {{"code", code}}}, {"greet", {{"name", "late"}}}};
    EXPECT_EQ(runApplication(fresh, context, errors), code);
    EXPECT_EQ(fresh.replies.size(), 2u) << "calls after exit are not dispatched";
  }
}

TEST_F(App, ClosingTheWindowEndsWithZero) { EXPECT_EQ(run(), 0); }

TEST_F(App, RefusedExitKeepsRunning) {
  // With no code given the exit is refused. The second call proves the loop went on, since its own
  // refusal is still recorded.
  shell.calls = {{"process.exit", bridge::Json::object()}, {"os.hostname", bridge::Json::object()}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(shell.replies.size(), 2u);
  EXPECT_FALSE(shell.replies[0].ok);
  EXPECT_EQ(shell.replies[1].error, "Command os.hostname not allowed by ACL");
}

TEST_F(App, RestartEndsWithTheReservedCode) {
  // The restart reaches the shell as an ordinary exit whose code main() recognises, and then
  // replaces the process.
  shell.calls = {{"process.restart", bridge::Json::object()}};
  EXPECT_EQ(run(), bridge::kRestartCode);
}

TEST_F(App, PortInUseFailsStartUp) {
  shell.canServe = false;
  EXPECT_EQ(run(), kStartFailure);
  EXPECT_FALSE(shell.window) << "no window without content";
  auto text = errors.str();
  EXPECT_NE(text.find("Address already in use"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
}

TEST_F(App, JournalCommandsAreGranted) {
  const bridge::Json key = {{"server", "http://10.0.0.5:8080"}, {"user", "7"}, {"name", "sale"}};
  auto write = key;
  write["value"] = R"({"rows":[]})";
  // The same key is written, read, removed and read again. The value is JSON text carried as a
  // string, so it must come back character for character.
  shell.calls = {{"journal.write", write}, {"journal.read", key}, {"journal.remove", key}, {"journal.read", key}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(shell.replies.size(), 4u);
  for (const auto& r : shell.replies) EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(shell.replies[1].value, (bridge::Json{{"value", R"({"rows":[]})"}, {"corrupt", false}}));
  // Reading a removed entry succeeds with null; it is neither an error nor corruption.
  EXPECT_EQ(shell.replies[3].value, (bridge::Json{{"value", nullptr}, {"corrupt", false}}));
}

TEST_F(App, AcceptedJournalWritesLandBeforeTheProgramEnds) {
  // The page exits right after asking for the write, without waiting for it.
  shell.awaitReplies = false;
  shell.calls = {{"journal.write", {{"server", "s"}, {"user", "u"}, {"name", "held"}, {"value", "[1,2,3]"}}},
                 {"process.exit", {{"code", 0}}}};
  EXPECT_EQ(run(), 0);
  // runApplication destroys the bridge on return, which drains the journal's worker. A second
  // store on the same folder therefore sees what reached the disk, not what the first one held in
  // memory.
  journal::JournalStore fresh(context.journalDir);
  journal::ReadResult read;
  std::string error;
  ASSERT_TRUE(fresh.read({"s", "u", "held"}, read, error)) << error;
  EXPECT_EQ(read.value, "[1,2,3]");
}

TEST_F(App, NoJournalFolderFailsStartUp) {
  // The folder is checked before any extension is built or content served, so the shell is never
  // touched.
  context.journalDir.clear();
  EXPECT_EQ(run(), kStartFailure);
  EXPECT_EQ(errors.str(), "error while running the application: no journal folder\n");
  EXPECT_FALSE(shell.window);
}

TEST_F(App, MainWindowAndScripts) {
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(shell.window);
  const auto& w = *shell.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Orvelin");
  EXPECT_EQ(w.startUrl, "http://orvelin.localhost:47815/index.html");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.zoomHotKeys);
  // 32 x 32 pixels of 4 bytes give 4096, the size of the icon array.
  EXPECT_EQ(w.icon.width * w.icon.height * 4, 4096);
  ASSERT_EQ(shell.scripts.size(), 1u);
  EXPECT_NE(shell.scripts[0].find("__HOST_OS_INFO__"), std::string::npos);
}

TEST(StartupThread, RunsWithAnEightMebibyteStack) {
  AppContext out;
  std::string error;
  size_t stack = 0;
  ASSERT_TRUE(assembleOnStartupThread(
      [&] {
        // Asks the running thread for its actual attributes, which shows the size took effect and
        // was not merely requested. The call fills attr, so it must be destroyed afterwards.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        AppContext c;
        c.productName = "made";
        return c;
      },
      out, error));
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(out.productName, "made");
}

TEST(StartupThread, AssemblyFailureIsReported) {
  AppContext out;
  std::string error;
  // The return type is spelled out because a body that only throws would deduce void, which does
  // not fit the expected function type.
  EXPECT_FALSE(assembleOnStartupThread([]() -> AppContext { throw std::runtime_error("no table"); }, out, error));
  EXPECT_EQ(error, "the generated application context failed during creation: no table");
}

}  // namespace
}  // namespace orvelin::app
