/*
 * Runs runApplication from start to exit code with a fake shell in place of a real window, and
 * tests the start-up thread helper on its own. A test fills in the fake's calls and failure
 * switches, runs the application, then checks the replies, boxes, scripts and window settings the
 * fake recorded. The fixture gives each test its own temporary folder for the journal. The tests
 * of a second start use real sockets and the default GLib context, so they need one thread to ask
 * while another turns the loop.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <sstream>

#include "app_context.h"
#include "application.h"
#include "instance.h"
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
  // Handed out only when canServe is false. The flag says the address is taken, which makes
  // runApplication look once more for a running instance and choose the matching message.
  shell::ServeFailure failure{"127.0.0.1:47815: Address already in use", true};
  bool served = false;
  std::vector<std::pair<std::string, std::string>> boxes;  // message, detail
  int raised = 0;
  bool exited = false;
  int exitCode = 0;

  // Called inside serveContent before it gives its result, so a test can bring up a rival between
  // the first instance check and the failure to serve.
  std::function<void()> whileServing;  // what another program does meanwhile
  bool serveContent(const content::ContentServer&, shell::ServeFailure& out) override {
    if (whileServing) whileServing();
    if (!canServe) out = failure;
    served = canServe;
    return canServe;
  }
  void raise() override { ++raised; }
  void showStartFailure(const std::string& message, const std::string& detail) override {
    EXPECT_FALSE(window) << "the box comes instead of the window";
    boxes.emplace_back(message, detail);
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
  // Another start asks in `askFrom` while the window runs (the GLib loop turning).
  std::string askFrom;
  std::optional<bool> shownToTheOther;
  int run() override {
    // The question blocks its caller until a reply or the timeout, so it is asked on a second
    // thread while this one turns the default context, where the listener answers. Asked from this
    // thread, it would wait in vain.
    if (!askFrom.empty()) {
      std::atomic<bool> done = false;
      std::thread other([&] {
        shownToTheOther = askRunningInstance(askFrom);
        done = true;
      });
      while (!done) g_main_context_iteration(nullptr, FALSE);
      other.join();
    }
    for (const auto& c : calls) {
      if (exited) break;  // the loop is gone: later calls never arrive
      // A reply may come after the handler has returned, so the count taken before the call shows
      // whether this call was answered.
      std::size_t before = replies.size();
      handler({c.key, c.args, {"main", std::string(content::kOrigin)}},
              [this](bridge::Outcome o) { replies.push_back(std::move(o)); });
      if (awaitReplies) EXPECT_TRUE(loop.runUntil([&] { return replies.size() > before; })) << c.key;
    }
    return exited ? exitCode : 0;  // no exit request: the window was closed
  }
  void exit(int code) override {
    exited = true;
    exitCode = code;
  }
  // The journal extension hands its tasks back through here, and run() turns this queue while it
  // awaits a reply.
  void post(std::function<void()> task) override { loop.post(std::move(task)); }

  bool awaitReplies = true;  // else the next call goes at once, as a busy page's would

 private:
  // Set by runApplication before the window is created and cleared after run() returns, because it
  // refers to a bridge local to that function.
  shell::BridgeHandler handler;
  journal::TaskQueue loop;
};

struct App : ::testing::Test {
  // An empty table is enough, since the fake never requests a page from the server. Declared
  // before the context built from it, so it is destroyed after it.
  content::AssetTable assets{content::AssetTableData{}};
  AppContext context = makeContext(assets);
  FakeShell shell;
  std::ostringstream errors;
  std::string profile;

  void SetUp() override {
    char pattern[] = "/tmp/orvelin-app-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    profile = pattern;
    context.journalDir = profile + "/journal";
  }
  void TearDown() override { std::filesystem::remove_all(profile); }

  int run() { return runApplication(shell, context, errors); }
};

// Three calls give two replies: the first greet and process.exit are answered, then the loop stops
// before the late greet. The codes cover zero, an ordinary value and 255.
TEST_F(App, ExitCodeOfTheCommandEndsTheProgram) {
  for (int code : {0, 3, 255}) {
    FakeShell fresh;
    fresh.calls = {{"greet", {{"name", "x"}}}, {"process.exit", {{"code", code}}}, {"greet", {{"name", "late"}}}};
    EXPECT_EQ(runApplication(fresh, context, errors), code);
    EXPECT_EQ(fresh.replies.size(), 2u) << "calls after exit are not dispatched";
  }
}

TEST_F(App, ClosingTheWindowEndsWithZero) { EXPECT_EQ(run(), 0); }

// An exit without a code gets an error reply and leaves the loop running, which the second call
// proves by being answered at all. That answer is a refusal by the permission list.
TEST_F(App, RefusedExitKeepsRunning) {
  shell.calls = {{"process.exit", bridge::Json::object()}, {"os.hostname", bridge::Json::object()}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(shell.replies.size(), 2u);
  EXPECT_FALSE(shell.replies[0].ok);
  EXPECT_EQ(shell.replies[1].error, "Command os.hostname not allowed by ACL");
}

// main compares the result with this same code before it replaces the process image, so
// runApplication must pass it through unchanged.
TEST_F(App, RestartEndsWithTheReservedCode) {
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

// The cashier sees why the terminal does not start, in a box, besides the line.
TEST_F(App, AFailureToServeTheOriginIsShownInABox) {
  // The message depends only on the address-taken flag, with "<port>" replaced by the origin's
  // 47815. The reason goes unchanged into both the box's detail and the error line.
  struct Case {
    const char* name;
    shell::ServeFailure failure;
    std::string message;
  };
  const Case cases[] = {
      {"the port is taken", {"[::1]:47815: Address already in use", true}, "收银程序已在运行，或端口 47815 被其他程序占用"},
      {"another reason", {"no loopback address to listen on", false}, "收银程序无法启动：端口 47815 无法使用"},
  };
  for (const auto& c : cases) {
    FakeShell fresh;
    fresh.canServe = false;
    fresh.failure = c.failure;
    std::ostringstream lines;
    EXPECT_EQ(runApplication(fresh, context, lines), kStartFailure) << c.name;
    EXPECT_EQ(fresh.boxes, (std::vector<std::pair<std::string, std::string>>{{c.message, c.failure.reason}})) << c.name;
    EXPECT_EQ(lines.str(), "error while running the application: cannot serve http://orvelin.localhost:47815: " +
                               c.failure.reason + "\n")
        << c.name;
  }
}

// A second start of the same user brings the first one's window forward and
// ends with 0: found before it tries the port, or found after the port turned
// out taken by a first one that was starting at the same moment.
TEST_F(App, ASecondStartShowsTheFirstWindowAndEndsWithZero) {
  context.instanceDir = profile + "/run";
  // In the first round the listener is up before runApplication starts, so its opening question
  // succeeds and serveContent is not reached. In the racing round nothing answers at first; the
  // listener appears inside serveContent, which then reports the address as taken, and the second
  // question succeeds.
  for (const bool racing : {false, true}) {
    const char* name = racing ? "the first one was starting meanwhile" : "the first one runs";
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread thread([loop] { g_main_loop_run(loop); });  // the first one's loop
    std::atomic<int> raised = 0;
    InstanceListener first;
    std::string error;
    auto answer = [&] { ASSERT_TRUE(first.listen(context.instanceDir, [&] { ++raised; }, error)) << error; };
    FakeShell second;
    if (racing) {
      second.canServe = false;
      second.whileServing = answer;
    } else {
      answer();
    }
    std::ostringstream lines;
    EXPECT_EQ(runApplication(second, context, lines), 0) << name;
    EXPECT_EQ(second.served, false) << name;
    EXPECT_FALSE(second.window) << name;
    EXPECT_TRUE(second.boxes.empty()) << name;
    EXPECT_EQ(lines.str(), "") << name;
    EXPECT_EQ(raised, 1) << name;
    // Quitting from an idle callback means the loop is already running; a direct quit made before
    // the thread entered it would be lost. The join must come before `first` is destroyed, so that
    // no callback can run on a dying listener.
    g_idle_add([](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    thread.join();
    g_main_loop_unref(loop);
  }
}

// The running terminal answers later starts; its socket goes when it ends.
TEST_F(App, TheRunningTerminalAnswersLaterStarts) {
  context.instanceDir = profile + "/run";
  shell.askFrom = context.instanceDir;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(shell.shownToTheOther, true);
  EXPECT_EQ(shell.raised, 1);
  // The listener is a local of runApplication, so its destructor has already removed the socket,
  // and the question below finds nothing to connect to.
  EXPECT_FALSE(std::filesystem::exists(context.instanceDir + "/instance"));
  EXPECT_FALSE(askRunningInstance(context.instanceDir));
}

// The four calls share one key, so the replies follow a single entry: written, read back
// unchanged, removed, then read as null. Reading a missing entry counts as success and is not
// reported as corrupt.
TEST_F(App, JournalCommandsAreGranted) {
  const bridge::Json key = {{"server", "http://10.0.0.5:8080"}, {"user", "7"}, {"name", "sale"}};
  auto write = key;
  write["value"] = R"({"rows":[]})";
  shell.calls = {{"journal.write", write}, {"journal.read", key}, {"journal.remove", key}, {"journal.read", key}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(shell.replies.size(), 4u);
  for (const auto& r : shell.replies) EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(shell.replies[1].value, (bridge::Json{{"value", R"({"rows":[]})"}, {"corrupt", false}}));
  EXPECT_EQ(shell.replies[3].value, (bridge::Json{{"value", nullptr}, {"corrupt", false}}));
}

TEST_F(App, AcceptedJournalWritesLandBeforeTheProgramEnds) {
  // The page exits right after asking for the write, without waiting for it.
  shell.awaitReplies = false;
  shell.calls = {{"journal.write", {{"server", "s"}, {"user", "u"}, {"name", "held"}, {"value", "[1,2,3]"}}},
                 {"process.exit", {{"code", 0}}}};
  EXPECT_EQ(run(), 0);
  // A new store, opened after runApplication has returned, can get the value only from the folder,
  // not from the first store's memory.
  journal::JournalStore fresh(context.journalDir);
  journal::ReadResult read;
  std::string error;
  ASSERT_TRUE(fresh.read({"s", "u", "held"}, read, error)) << error;
  EXPECT_EQ(read.value, "[1,2,3]");
}

// This check comes before the instance question and the extensions, so the shell is not asked for
// anything.
TEST_F(App, NoJournalFolderFailsStartUp) {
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
  // Four bytes for each pixel: 32 * 32 * 4 = 4096, the size of the built-in icon array.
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
        // The thread reads its own attributes, so the size checked is the one it really runs with.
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

// The maker's exception has to come back as false with its text behind a fixed prefix, since main
// prints that text and ends with kStartFailure.
TEST(StartupThread, AssemblyFailureIsReported) {
  AppContext out;
  std::string error;
  EXPECT_FALSE(assembleOnStartupThread([]() -> AppContext { throw std::runtime_error("no table"); }, out, error));
  EXPECT_EQ(error, "the generated application context failed during creation: no table");
}

}  // namespace
}  // namespace orvelin::app
