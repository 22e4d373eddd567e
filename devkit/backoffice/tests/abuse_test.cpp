// The executable under floods, guessing and load, spoken to on loopback from
// several source addresses (all of 127.0.0.0/8 reaches the loopback device).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <httplib.h>

#include "fixture.h"

namespace orvelin::bo::test {

namespace {

constexpr const char* kFixed = "AB12";

// The server executable on a free port with a fresh database; killed on destruction.
class ServerProcess {
 public:
  ServerProcess() {
    char tmpl[] = "/tmp/orvelin-bo-abuse-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);  // the request log
      std::string db = dir_ + "/bo.sqlite";
      execl(ORVELIN_BACKOFFICE_EXE, ORVELIN_BACKOFFICE_EXE, "--port", "0", "--db", db.c_str(), "--captcha-fixed",
            kFixed, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {0};
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    std::string text = got ? line : "";
    if (text.rfind("listening on http://127.0.0.1:", 0) != 0) throw std::runtime_error("no start line: " + text);
    port_ = std::stoi(text.substr(text.rfind(':') + 1));
  }
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// One request on its own connection from the loopback address `source`.
Answer callFrom(const std::string& source, int port, const std::string& method, const std::string& path,
                 const std::string& body = "") {
  Answer a;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(uint16_t(port));
  std::string req = method + " /api/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body;
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
    std::string reply;
    char buf[8192];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
    if (reply.rfind("HTTP/1.1 ", 0) == 0) a.status = std::stoi(reply.substr(9, 3));
    if (auto at = reply.find("\r\n\r\n"); at != std::string::npos) {
      a.body = json::parse(reply.substr(at + 4), nullptr, false);
      if (a.body.is_discarded()) a.body = nullptr;
    }
  }
  close(fd);
  return a;
}

// A captcha, then a sign-in with it, both from `source`.
Answer signIn(const std::string& source, int port, const std::string& user, const std::string& pwd) {
  Answer cap = callFrom(source, port, "GET", "login/captcha");
  if (cap.state() != "success") return cap;
  json body = {{"user", user}, {"pwd", pwd}, {"code", kFixed}, {"key", cap.info()["key"]}};
  return callFrom(source, port, "POST", "login/check", body.dump());
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(Abuse, ACaptchaFloodFromOneAddressLeavesOthersSigningIn) {
  ServerProcess server;
  // 20,001 captcha requests from 127.0.0.1 over four kept-alive connections
  std::atomic<int> served = 0, refused = 0, failed = 0;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t)
    flood.emplace_back([&, t] {
      httplib::Client cli("127.0.0.1", server.port());
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      for (int i = t; i < 20001; i += 4) {
        auto r = cli.Get("/api/login/captcha");
        json b = r ? json::parse(r->body, nullptr, false) : json();
        if (!b.is_object()) ++failed;
        else if (b["state"] == "success") ++served;
        else ++refused;
      }
    });
  for (auto& t : flood) t.join();
  std::printf("flood: %d served, %d refused, %d failed in %.0f ms\n", served.load(), refused.load(), failed.load(),
              msSince(start));
  EXPECT_EQ(failed, 0);
  EXPECT_GT(refused, 0);
  Answer a = signIn("127.0.0.2", server.port(), "demo", "demo123");
  EXPECT_EQ(a.state(), "success") << a.message();
}

TEST(Abuse, SignInGuessingIsThrottledAndDoesNotTellWhichAccountsExist) {
  ServerProcess server;
  int port = server.port();
  const std::string wrong = "用户账号或密码不正确", paused = "登录失败次数过多，请5分钟后再试";

  // per address: twenty misses on made-up accounts stop that address, not others
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(signIn("127.0.0.4", port, "nobody" + std::to_string(i), "x").message(), wrong) << i;
  EXPECT_EQ(signIn("127.0.0.4", port, "demo", "demo123").message(), paused);

  // an unknown account and a wrong password answer alike and take as long
  for (const char* user : {"demo", "nobody-at-all"}) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signIn("127.0.0.6", port, user, "wrong").message(), wrong) << user;
    std::printf("wrong sign-in as %s: %.1f ms each\n", user, msSince(t) / 3);
  }
  EXPECT_EQ(signIn("127.0.0.5", port, "demo", "demo123").state(), "success");

  // per account: five misses stop the account, whichever address tries next
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("127.0.0.3", port, "demo", "guess").message(), wrong) << i;
  EXPECT_EQ(signIn("127.0.0.8", port, "demo", "demo123").message(), paused);
}

// Forty wrong passwords at once from forty addresses: five are checked, the
// rest meet the pause, however the password checks overlap.
TEST(Abuse, SimultaneousGuessesCountBeforeTheirPasswordsAreChecked) {
  ServerProcess server;
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i)
    keys.push_back(callFrom("127.0.3." + std::to_string(i + 1), server.port(), "GET", "login/captcha").info()["key"]);
  std::atomic<int> checked = 0, paused = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> guesses;
  for (int i = 0; i < 40; ++i)
    guesses.emplace_back([&, i] {
      json body = {{"user", "demo"}, {"pwd", "guess" + std::to_string(i)}, {"code", kFixed}, {"key", keys[i]}};
      while (!go) std::this_thread::yield();
      std::string m = callFrom("127.0.3." + std::to_string(i + 1), server.port(), "POST", "login/check", body.dump()).message();
      checked += m == "用户账号或密码不正确";
      paused += m == "登录失败次数过多，请5分钟后再试";
    });
  go = true;
  for (auto& t : guesses) t.join();
  EXPECT_EQ(checked, 5);
  EXPECT_EQ(paused, 35);
}

TEST(Abuse, GuessingThreadsDoNotHoldUpOtherRequests) {
  ServerProcess server;
  std::atomic<bool> done = false;
  std::vector<std::thread> guessers;
  for (int t = 0; t < 7; ++t)
    guessers.emplace_back([&, t] {
      std::string from = "127.0.1." + std::to_string(t + 1);
      for (int i = 0; i < 15 && !done; ++i) signIn(from, server.port(), "guess" + std::to_string(t), "x");
    });
  int answered = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) answered += callFrom("127.0.0.9", server.port(), "GET", "login/base").status == 200;
  std::printf("30 requests beside 7 guessing clients: %.1f ms each\n", msSince(start) / 30);
  done = true;
  for (auto& t : guessers) t.join();
  EXPECT_EQ(answered, 30);
}

TEST(Abuse, FiveHundredConcurrentRequestsAreAllAnswered) {
  ServerProcess server;
  constexpr int kClients = 500;
  std::atomic<int> ready = 0, ok = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&] {
      ++ready;
      while (!go) std::this_thread::yield();
      ok += httpCall("127.0.0.1", server.port(), "GET", "/api/login/base").status == 200;
    });
  while (ready < kClients) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : clients) t.join();
  std::printf("%d concurrent requests: %d answered in %.0f ms\n", kClients, ok.load(), msSince(start));
  EXPECT_EQ(ok, kClients);
}

}  // namespace orvelin::bo::test
