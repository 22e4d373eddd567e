// The executable itself: settings, start-up line, clean stop on signals.
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.h"

namespace orvelin::bo::test {

// The environment is passed in as a map, so these cases do not depend on the variables of the
// shell that runs the tests.
TEST(Settings, FlagsAndEnvironment) {
  ParseResult d = parseOptions({}, {});
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.options.host, "127.0.0.1");
  EXPECT_EQ(d.options.port, 8780);
  EXPECT_EQ(d.options.demo_password, "demo123");
  EXPECT_EQ(d.options.origins, std::vector<std::string>{kTerminalOrigin});
  EXPECT_FALSE(d.options.captcha_fixed);
  EXPECT_EQ(d.options.pay_delay_ms, 0);
  EXPECT_EQ(d.options.pay_polls, 3);

  // The port is given both ways to show which one wins. Origins add up instead: the built-in one
  // first, then the variable's list split at commas, then the flag's. A flag's value may follow as
  // the next argument or after "=".
  ParseResult e = parseOptions({"--port", "9000", "--allow-origin=http://127.0.0.1:5173"},
                                {{"ORVELIN_BACKOFFICE_PORT", "9100"}, {"ORVELIN_DEMO_PASSWORD", "s3cret!"},
                                 {"ORVELIN_ALLOWED_ORIGINS", "http://a.test,http://b.test:81"},
                                 {"ORVELIN_PRINTER", "wss://10.1.2.3:4000"}, {"ORVELIN_PAY_DELAY_MS", "2500"},
                                 {"ORVELIN_PAY_POLLS", "7"}});
  ASSERT_EQ(e.error, "");
  EXPECT_EQ(e.options.port, 9000);  // the flag wins
  EXPECT_EQ(e.options.demo_password, "s3cret!");
  EXPECT_EQ(e.options.origins, (std::vector<std::string>{kTerminalOrigin, "http://a.test", "http://b.test:81",
                                                         "http://127.0.0.1:5173"}));
  // The printer address is split into scheme, host and port, and the port stays text.
  EXPECT_EQ(e.options.report_scene, "wss");
  EXPECT_EQ(e.options.report_add, "10.1.2.3");
  EXPECT_EQ(e.options.report_port, "4000");
  EXPECT_EQ(e.options.pay_delay_ms, 2500);
  EXPECT_EQ(e.options.pay_polls, 7);

  // Each list is parsed by itself and must fail on its own. Most hold a value out of range or of
  // the wrong form, --bogus is an unknown flag, and --db lacks its value.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--port", "x"}, {"--allow-origin", "*"}, {"--allow-origin", "null"},
           {"--allow-origin", "http://a.test/path"}, {"--demo-password", ""}, {"--bogus"}, {"--db"},
           {"--printer", "http://x:1"}, {"--token-ttl", "0"}, {"--pay-delay-ms", "-1"},
           {"--pay-delay-ms", "600001"}, {"--pay-polls", "0"}})
    EXPECT_NE(parseOptions(bad, {}).error, "") << bad[0];
}

TEST(Settings, Faults) {
  // goodsScan is stalled twice, first with 5000 and then with 600000, and the later value replaces
  // the earlier one. The two drops are both kept, since they name different paths.
  ParseResult ok = parseOptions({"--stall", "service/goodsScan=5000", "--stall=retail/save=1", "--drop",
                                  "retail/save", "--drop=retail/examine", "--stall", "service/goodsScan=600000"},
                                 {});
  ASSERT_EQ(ok.error, "");
  // The expected values 1 and 600000 are also the two ends of the accepted range.
  EXPECT_EQ(ok.options.stall_ms, (std::map<std::string, int64_t>{{"retail/save", 1}, {"service/goodsScan", 600000}}));
  EXPECT_EQ(ok.options.drop, (std::set<std::string>{"retail/examine", "retail/save"}));
  EXPECT_TRUE(parseOptions({}, {}).options.stall_ms.empty());
  EXPECT_TRUE(parseOptions({}, {}).options.drop.empty());

  // The texts are compared in full. A bad duration quotes the whole argument, while an unknown
  // path quotes just the part before the duration.
  const std::string stall = "bad stall (PATH=MS, MS from 1 to 600000): ";
  const std::string path = " (the part after /api/, e.g. retail/save): ";
  struct Case { std::vector<std::string> args; std::string error; };
  // The argument is split at its last "=": "retail/save?id=1=100" gives the path
  // "retail/save?id=1" and 100 ms. With "=100" the path is empty, so the message ends right after
  // its colon.
  for (const Case& c : std::vector<Case>{
           {{"--stall", "retail/save"}, stall + "retail/save"},
           {{"--stall", "retail/save="}, stall + "retail/save="},
           {{"--stall", "retail/save=0"}, stall + "retail/save=0"},
           {{"--stall", "retail/save=600001"}, stall + "retail/save=600001"},
           {{"--stall", "retail/save=5s"}, stall + "retail/save=5s"},
           {{"--stall", "retail/save=-5"}, stall + "retail/save=-5"},
           {{"--stall", "/api/retail/save=100"}, "unknown API path for --stall" + path + "/api/retail/save"},
           {{"--stall", "retail/save?id=1=100"}, "unknown API path for --stall" + path + "retail/save?id=1"},
           {{"--stall", "=100"}, "unknown API path for --stall" + path},
           {{"--stall"}, "--stall needs a value"},
           {{"--drop", "retail/sav"}, "unknown API path for --drop" + path + "retail/sav"},
           {{"--drop", "RETAIL/SAVE"}, "unknown API path for --drop" + path + "RETAIL/SAVE"},
           {{"--drop", ""}, "unknown API path for --drop" + path},
           {{"--drop"}, "--drop needs a value"}})
    EXPECT_EQ(parseOptions(c.args, {}).error, c.error) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
}

// Starts the executable on a free port, asks it something, stops it with `sig`.
void startAnswerStop(int sig) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/orvelin-bo-proc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // The pipe carries the child's standard output. With port 0 the system picks the port, and the
  // start-up line is where the test learns it.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::string db = dir + "/bo.sqlite";
    // The fixed captcha lets the sign-in below send AB12 without having to read an image.
    execl(ORVELIN_BACKOFFICE_EXE, ORVELIN_BACKOFFICE_EXE, "--port", "0", "--db", db.c_str(), "--captcha-fixed", "AB12",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves out the exit handlers and buffered output that
    // the child inherited from the test process.
    _exit(127);
  }
  // The parent must give up its copy of the write end. Otherwise, if the child died before
  // printing, fgets would wait for ever instead of seeing the end of the pipe.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256] = {0};
  // Blocks until the server has printed its line, so no sleep is needed before the first request.
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  std::string text = line;
  ASSERT_EQ(text.rfind("listening on http://127.0.0.1:", 0), 0u) << text;
  int port = std::stoi(text.substr(text.rfind(':') + 1));

  HttpResult base = httpCall("127.0.0.1", port, "GET", "/api/login/base");
  EXPECT_EQ(base.status, 200);
  EXPECT_TRUE(std::filesystem::exists(dir + "/bo.sqlite"));

  // a new database takes the print simulator's retail template by default
  json key = json::parse(httpCall("127.0.0.1", port, "GET", "/api/login/captcha").body)["info"]["key"];
  // The captcha key from the previous answer goes back together with the code. The info of this
  // answer is the bearer token for the next request.
  json signin = json::parse(httpCall("127.0.0.1", port, "POST", "/api/login/check",
                                      json{{"user", "demo"}, {"pwd", "demo123"}, {"code", "AB12"}, {"key", key}}.dump())
                                .body);
  HttpResult sheet = httpCall("127.0.0.1", port, "GET", "/api/sheet/record?key=retail", "",
                               {{"Authorization", "Bearer " + signin["info"].get<std::string>()}});
  std::ifstream file(ORVELIN_PRINT_TEMPLATE_FILE, std::ios::binary);
  // The comparison is made when the template file can be opened, and is left out otherwise.
  if (file) {
    std::stringstream want;
    want << file.rdbuf();
    EXPECT_EQ(json::parse(sheet.body)["info"][0]["template"], want.str());
  }

  kill(pid, sig);
  int status = 0;
  pid_t done = 0;
  // waitpid answers 0 while the child still runs. Asking 100 times, 50 ms apart, gives the server
  // about five seconds, and a server that hangs fails the test instead of blocking it.
  for (int i = 0; i < 100 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    // The child is killed and reaped before failing, so neither a running server nor a zombie is
    // left behind.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the server did not stop";
  }
  // A process ended by the signal's default action would not count as exited. The server therefore
  // has to catch the signal and leave with code 0.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Closed after the child has ended, so that a last line of output cannot hit a broken pipe.
  fclose(f);
  EXPECT_EQ(httpCall("127.0.0.1", port, "GET", "/api/login/base").status, 0);
  std::filesystem::remove_all(dir);
}

TEST(Process, PrintsItsAddressAndStopsOnSigtermAndSigint) {
  // A failed ASSERT in the helper returns from the helper alone, so the second signal is still
  // tried, with a new server and directory.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    startAnswerStop(sig);
  }
}

TEST(Process, RefusesABadCommandLine) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", 1);
    // Keeps the expected complaint out of the test's own output.
    dup2(null, 2);
    execl(ORVELIN_BACKOFFICE_EXE, ORVELIN_BACKOFFICE_EXE, "--allow-origin", "*", static_cast<char*>(nullptr));
    // Differs from the expected 2, so an executable that cannot be started is not mistaken for a
    // refusal.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace orvelin::bo::test
