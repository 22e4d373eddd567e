// Prints how long seeding a new database and common requests take.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "http.h"
#include "seed.h"

using namespace orvelin::bo;
using Clock = std::chrono::steady_clock;

static double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int main() {
  char tmpl[] = "/tmp/orvelin-bo-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  Options opt;
  opt.port = 0;
  opt.db_path = dir + "/bench.sqlite";
  opt.captcha_fixed = "AAAA";
  opt.log_requests = false;

  auto t = Clock::now();
  Api api(opt);
  std::printf("seed new database (%d goods): %.1f ms\n", kDemoGoods, msSince(t));
  HttpServer server(api, opt);
  int port = server.bind();
  std::thread th([&] { server.run(); });
  if (!server.waitUntilReady()) return 1;

  auto call = [&](const std::string& method, const std::string& path, const std::string& body, const std::string& tok) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!tok.empty()) h.emplace_back("Authorization", "Bearer " + tok);
    return httpCall("127.0.0.1", port, method, path, body, h);
  };
  std::string key = json::parse(call("GET", "/api/login/captcha", "", "").body)["info"]["key"];
  t = Clock::now();
  std::string token = json::parse(call("POST", "/api/login/check",
                                       json{{"user", "demo"}, {"pwd", "demo123"}, {"code", "AAAA"}, {"key", key}}.dump(),
                                       "").body)["info"];
  std::printf("sign-in (password hash check): %.1f ms\n", msSince(t));

  struct Case { const char* name; std::string path; int n; };
  for (const Case& c : {Case{"goodsList 30", "/api/service/goodsList?page=7&size=30&categorys=0", 50},
                        Case{"goodsList 300", "/api/service/goodsList?page=2&size=300&categorys=0", 10},
                        Case{"goodsList search", "/api/service/goodsList?page=1&size=30&categorys=0&fields[]=6800", 20},
                        Case{"goodsScan", "/api/service/goodsScan?value=" + demoLineCode(1, 2) + "&serial=1", 100},
                        Case{"service/base", "/api/service/base", 50}}) {
    t = Clock::now();
    for (int i = 0; i < c.n; ++i) call("GET", c.path, "", token);
    std::printf("%-18s %8.2f ms per request (%d requests)\n", c.name, msSince(t) / c.n, c.n);
  }
  {
    // four clients at once, as a terminal with its embedded pages might be
    const int threads = 4, each = 50;
    t = Clock::now();
    std::vector<std::thread> clients;
    std::atomic<int> failed{0};
    for (int c = 0; c < threads; ++c)
      clients.emplace_back([&, c] {
        for (int i = 0; i < each; ++i) {
          auto r = call("GET", "/api/service/goodsScan?serial=1&value=" + demoGoodsCode(1 + (c * each + i) % kDemoGoods), "", token);
          if (r.status != 200) ++failed;
        }
      });
    for (auto& c : clients) c.join();
    double ms = msSince(t);
    std::printf("%d clients x %d scans: %.1f ms, %.0f requests/s, %d failed\n", threads, each, ms,
                threads * each * 1000.0 / ms, failed.load());
  }
  server.stop();
  th.join();
  std::filesystem::remove_all(dir);
  return 0;
}
