#include <gtest/gtest.h>

#include <sstream>

#include "app_context.h"
#include "application.h"
#include "asset_table.h"
#include "content_server.h"
#include "extensions.h"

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
  int run() override {
    for (const auto& c : calls) {
      if (exited) break;  // the loop is gone: later calls never arrive
      replies.push_back(handler({c.key, c.args, {"main", std::string(content::kOrigin)}}));
    }
    return exited ? exitCode : 0;  // no exit request: the window was closed
  }
  void exit(int code) override {
    exited = true;
    exitCode = code;
  }

 private:
  shell::BridgeHandler handler;
};

struct App : ::testing::Test {
  content::AssetTable assets{content::AssetTableData{}};
  AppContext context = makeContext(assets);
  FakeShell shell;
  std::ostringstream errors;

  int run() { return runApplication(shell, context, errors); }
};

TEST_F(App, ExitCodeOfTheCommandEndsTheProgram) {
  for (int code : {0, 3, 255}) {
    FakeShell fresh;
    fresh.calls = {{"greet", {{"name", "x"}}}, {"process.exit", {{"code", code}}}, {"greet", {{"name", "late"}}}};
    EXPECT_EQ(runApplication(fresh, context, errors), code);
    EXPECT_EQ(fresh.replies.size(), 2u) << "calls after exit are not dispatched";
  }
}

TEST_F(App, ClosingTheWindowEndsWithZero) { EXPECT_EQ(run(), 0); }

TEST_F(App, RefusedExitKeepsRunning) {
  shell.calls = {{"process.exit", bridge::Json::object()}, {"os.hostname", bridge::Json::object()}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(shell.replies.size(), 2u);
  EXPECT_FALSE(shell.replies[0].ok);
  EXPECT_EQ(shell.replies[1].error, "Command os.hostname not allowed by ACL");
}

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
  EXPECT_FALSE(assembleOnStartupThread([]() -> AppContext { throw std::runtime_error("no table"); }, out, error));
  EXPECT_EQ(error, "the generated application context failed during creation: no table");
}

}  // namespace
}  // namespace orvelin::app
