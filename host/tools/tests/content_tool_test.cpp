/*
 * Runs the content tool as a child process and checks it from outside: its first line of stdout,
 * its answers over loopback HTTP and its exit status. A test takes a port from freePort, spawns a
 * Tool with it, and waits in line() before sending requests, because the tool prints that line
 * once it is listening. wait() collects the exit status, and the destructor kills a child that is
 * still running.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "http_client.h"

extern char** environ;

using namespace orvelin::httptest;

namespace {

// orvelin-content as a child process with its stdout on a pipe.
struct Tool {
  // Above 0 while there is a child to kill and reap. wait() puts it back to -1 after reaping, so
  // the destructor does not signal a process id the system may have reused.
  pid_t pid = -1;
  int out = -1;

  // fileLimit: the most descriptors the tool may have open (ulimit -n), 0 for the usual.
  explicit Tool(std::vector<std::string> args, int fileLimit = 0) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), ORVELIN_CONTENT_TOOL);
    // sh -c takes the argument after the script as $0 and the rest as $@, so the shell sets the
    // limit and then runs the tool with its own arguments. exec keeps the process id, so signals
    // and the exit status remain the tool's.
    if (fileLimit > 0)
      args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(fileLimit) + " && exec \"$0\" \"$@\""});
    // These pointers lead into the strings of args, so they are taken after the last insert, which
    // could move them.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end left open, read() would not report end of file when the child
    // exits.
    close(fds[1]);
    out = fds[0];
  }
  ~Tool() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // The first line of stdout, waiting at most `seconds`.
  std::string line(int seconds = 20) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      // Waiting in slices of 200 ms lets the loop look at the deadline again while the child is
      // silent.
      if (poll(&p, 1, 200) <= 0) continue;
      char c[256];
      const ssize_t n = read(out, c, sizeof c);
      if (n <= 0) break;
      text.append(c, static_cast<std::size_t>(n));
    }
    // Without a newline, find gives npos and whatever has arrived is returned whole.
    return text.substr(0, text.find('\n'));
  }
  // Exit status (or -1 when it did not end within `seconds`).
  int wait(int seconds = 10) {
    // Twenty tries a second, 50 ms apart: the default of 10 seconds makes 200 tries.
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // Death by a signal is reported as a shell does, 137 for SIGKILL, which keeps it apart
        // from the statuses 0, 1 and 2 expected below.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(50000);
    }
    return -1;
  }
};

}  // namespace

TEST(ContentTool, ServesTheCompiledContentAndStopsOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    const unsigned short port = freePort();
    const std::string origin = "http://orvelin.localhost:" + std::to_string(port);
    Tool tool({std::to_string(port)});
    ASSERT_GT(tool.pid, 0);
    ASSERT_EQ(tool.line(), "listening on " + origin);

    const std::string host = "orvelin.localhost:" + std::to_string(port);
    const HttpReply page = orvelin::httptest::exchange(port, requestText("GET", "/", host));
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html");
    EXPECT_EQ(page.header("Access-Control-Allow-Origin"), origin);
    // The terminal's base policy, then the page's own sources.
    EXPECT_TRUE(page.header("Content-Security-Policy")
                    .starts_with("object-src 'none'; base-uri 'none'; frame-ancestors 'none'; script-src 'self' 'sha256-"))
        << page.header("Content-Security-Policy");
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    const HttpReply twoHosts = orvelin::httptest::exchange(
        port, "GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(twoHosts.status, 400);
    EXPECT_EQ(orvelin::httptest::exchange(port, requestText("HEAD", "/", host)).body, "");
    EXPECT_EQ(orvelin::httptest::exchange(port, requestText("POST", "/", host)).status, 405);
    // A Host with another port is misdirected, unless freePort happened to hand out 47815 itself.
    EXPECT_EQ(orvelin::httptest::exchange(port, requestText("GET", "/", "orvelin.localhost:47815")).status, port == 47815 ? 200 : 421);

    // The tool installs its signal handlers before it prints the line read above, so the signal
    // ends the main loop and main returns 0.
    kill(tool.pid, signal);
    EXPECT_EQ(tool.wait(), 0) << "signal " << signal;
  }
}

TEST(ContentTool, RejectsBadArguments) {
  // In order: no argument, no number, just below and just above the range 1 to 65535, text after
  // the number, and one argument too many.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"abc"}, {"0"}, {"65536"}, {"80x"}, {"8080", "extra"}}) {
    Tool tool(args);
    ASSERT_GT(tool.pid, 0);
    EXPECT_EQ(tool.wait(), 2) << (args.empty() ? "(none)" : args[0]);
  }
}

TEST(ContentTool, ReportsAPortInUse) {
  const unsigned short port = freePort();
  Tool first({std::to_string(port)});
  // Waiting for the line makes sure the first tool holds the port before the second one tries it.
  ASSERT_EQ(first.line(), "listening on http://orvelin.localhost:" + std::to_string(port));
  Tool second({std::to_string(port)});
  EXPECT_EQ(second.wait(), 1);
}

// 80 idle connections against 64 descriptors: accepting runs out of them. The
// tool goes on answering (the oldest idle connection makes room) and accepts
// again once they are closed.
TEST(ContentTool, OutOfDescriptorsItGoesOnAccepting) {
  const unsigned short port = freePort();
  const std::string host = "orvelin.localhost:" + std::to_string(port);
  Tool tool({std::to_string(port)}, 64);
  ASSERT_EQ(tool.line(), "listening on http://" + host);
  std::vector<int> idle;
  for (int i = 0; i < 80; ++i) {
    idle.push_back(connectTo(port));
    ASSERT_GE(idle.back(), 0) << i;
  }
  usleep(300000);  // it has taken all it can
  EXPECT_EQ(orvelin::httptest::exchange(port, requestText("GET", "/", host)).status, 200);
  for (int fd : idle) close(fd);
  EXPECT_EQ(orvelin::httptest::exchange(port, requestText("GET", "/", host)).status, 200);
}
