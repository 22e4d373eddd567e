#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "asset_table.h"
#include "content_listener.h"
#include "content_server.h"
#include "document_gate.h"
#include "http_client.h"
#include "loop_thread.h"

namespace orvelin::content {
const AssetTable& fixtureAssetTable();
}

using namespace orvelin;
using httptest::requestText;

namespace {

std::string fixtureFile(const std::string& name) {
  std::ifstream in(std::string(ORVELIN_FIXTURE_DIST) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A ContentListener on a free loopback port, its GLib loop on a thread.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = httptest::freePort();
    server = std::make_unique<content::ContentServer>(table(), "", content::ContentOrigin{.port = port});
    host = server->origin().authority();
    listener = std::make_unique<shell::ContentListener>(*server, limits());
    std::string error;
    ASSERT_TRUE(listener->listen(error)) << error;
    loop = g_main_loop_new(nullptr, FALSE);
    thread = std::thread([this] { g_main_loop_run(loop); });
  }
  void TearDown() override {
    if (loop) {
      g_main_loop_quit(loop);
      thread.join();
      g_main_loop_unref(loop);
    }
    listener.reset();
  }
  virtual shell::ContentListener::Limits limits() const { return {}; }
  virtual const content::AssetTable& table() const { return content::fixtureAssetTable(); }
  httptest::HttpReply send(const std::string& method, const std::string& path) {
    return httptest::exchange(port, requestText(method, path, host));
  }

  unsigned short port = 0;
  std::string host;
  std::unique_ptr<content::ContentServer> server;
  std::unique_ptr<shell::ContentListener> listener;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

}  // namespace

TEST_F(ListenerTest, GetStartDocument) {
  const auto r = send("GET", "/");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://" + host);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.body, m, std::regex("<style nonce=\"([0-9]+)\">")));
  EXPECT_NE(r.header("Content-Security-Policy").find("style-src 'self' 'nonce-" + m[1].str() + "'"), std::string::npos);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(ListenerTest, GetAssetBytesUnchanged) {
  const auto r = send("GET", "/static/img/login/bg.png");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/png");
  EXPECT_EQ(r.body, fixtureFile("static/img/login/bg.png"));
  EXPECT_EQ(r.header("Content-Security-Policy"), "");
}

TEST_F(ListenerTest, PathReachesTheServerStillEncoded) {
  const auto r = send("GET", "/static/js/index%2DFx7kQ2aB%2Ejs");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header("Content-Type"), "text/javascript");
  EXPECT_EQ(r.body, fixtureFile("static/js/index-Fx7kQ2aB.js"));
  // Decoded exactly once, by the content server: "%252E" stays "%2E" and names no asset.
  const auto twice = send("GET", "/static/js/index-Fx7kQ2aB%252Ejs");
  EXPECT_EQ(twice.status, 200);
  EXPECT_EQ(twice.header("Content-Type"), "text/html");
  const auto route = send("GET", "/console?x=1");
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(route.header("Content-Type"), "text/html");
}

TEST_F(ListenerTest, HeadHasHeadersButNoBody) {
  const auto get = send("GET", "/static/js/index-Fx7kQ2aB.js");
  const auto head = send("HEAD", "/static/js/index-Fx7kQ2aB.js");
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Type"), "text/javascript");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  const auto page = send("HEAD", "/");
  EXPECT_EQ(page.body, "");
  EXPECT_NE(page.header("Content-Security-Policy"), "");
}

TEST_F(ListenerTest, OtherMethodsAreRefused) {
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    const auto r = httptest::exchange(port, std::string(method) + " / HTTP/1.1\r\nHost: " + host +
                                      "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    ASSERT_TRUE(r.ok) << method;
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.header("Allow"), "GET, HEAD");
    EXPECT_EQ(r.body.find("<style"), std::string::npos);
  }
}

TEST_F(ListenerTest, OtherHostsAreRefused) {
  for (const std::string other : {"evil.example:" + std::to_string(port), "127.0.0.1:" + std::to_string(port),
                                  std::string("localhost:") + std::to_string(port), std::string("orvelin.localhost"),
                                  "orvelin.localhost:" + std::to_string(port + 1), "x.orvelin.localhost:" + std::to_string(port)}) {
    const auto r = httptest::exchange(port, requestText("GET", "/", other));
    ASSERT_TRUE(r.ok) << other;
    EXPECT_EQ(r.status, 421) << other;
    EXPECT_EQ(r.header("Content-Security-Policy"), "") << other;
    EXPECT_EQ(r.body.find("<style"), std::string::npos) << other;
  }
  // No Host header at all (HTTP/1.0).
  const auto bare = httptest::exchange(port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_NE(bare.status, 200);
}

// Two Host headers are refused whatever they say, before anything is looked up.
TEST_F(ListenerTest, TwoHostHeadersAreRefused) {
  const std::string other = "evil.example:" + std::to_string(port);
  const std::pair<std::string, std::string> cases[] = {
      {host, host},
      {host, other},
      {other, host},
      {host, "ORVELIN.localhost:" + std::to_string(port)},
      {host, ""},
  };
  for (const auto& [first, second] : cases) {
    const auto r = httptest::exchange(port, "GET / HTTP/1.1\r\nHost: " + first + "\r\nhost: " + second +
                                                "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(r.ok) << first << " / " << second;
    EXPECT_EQ(r.status, 400) << first << " / " << second;
    EXPECT_EQ(r.body.find("<style"), std::string::npos);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(send("GET", "/").status, 200);
}

// Every answer, refusals included, says its type is not to be guessed; once.
TEST_F(ListenerTest, EveryAnswerForbidsTypeSniffing) {
  const std::string requests[] = {
      requestText("GET", "/", host),
      requestText("GET", "/static/img/login/bg.png", host),
      requestText("HEAD", "/static/js/index-Fx7kQ2aB.js", host),
      // sent as stored, Brotli-compressed
      "GET /static/js/index-Fx7kQ2aB.js HTTP/1.1\r\nHost: " + host + "\r\nAccept-Encoding: br\r\nConnection: close\r\n\r\n",
      requestText("GET", "/", "evil.example"),
      requestText("POST", "/", host),
      // answered by libsoup itself: 404, 400 (twice), 417, 505
      "OPTIONS * HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
      "NOT A REQUEST LINE\r\n\r\n",
      "GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: " + host + "\r\nExpect: 200-ok\r\nConnection: close\r\n\r\n",
      "GET / HTTP/1.2\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
  };
  for (const auto& request : requests) {
    const auto r = httptest::exchange(port, request);
    ASSERT_TRUE(r.ok) << request;
    int seen = 0;
    for (const auto& [name, value] : r.headers)
      if (strcasecmp(name.c_str(), "X-Content-Type-Options") == 0) {
        ++seen;
        EXPECT_EQ(value, "nosniff");
      }
    EXPECT_EQ(seen, 1) << request;
  }
}

TEST_F(ListenerTest, HostNameIsCaseInsensitive) {
  const auto r = httptest::exchange(port, requestText("GET", "/favicon.ico", "ORVELIN.localhost:" + std::to_string(port)));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/vnd.microsoft.icon");
}

TEST(ContentListener, PortInUseIsReported) {
  content::ContentServer server(content::fixtureAssetTable(), "", content::ContentOrigin{.port = httptest::freePort()});
  shell::ContentListener first(server);
  std::string error;
  ASSERT_TRUE(first.listen(error)) << error;
  shell::ContentListener second(server);
  EXPECT_FALSE(second.listen(error));
  EXPECT_FALSE(error.empty());
}

namespace {

// A socket of another program listening on address:port, with the sharing
// options it asks for; -1 when the system refuses it.
int squat(const std::string& address, unsigned short port, bool share) {
  sockaddr_storage addr{};
  socklen_t length;
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    length = sizeof *a;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM, 0);
  const int on = 1, off = 0;
  if (share) {
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  }
  // "::" without IPv6-only: the wildcard of both families
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

using httptest::LoopThread;

// An address of the documentation range that no machine here has.
constexpr const char* kAbsentV6 = "2001:db8::5";

}  // namespace

// The web view may reach the origin's host on either loopback address: the
// listener holds both, and does not start while another program holds one.
TEST(ContentListener, HoldsBothLoopbackAddressesOrDoesNotStart) {
  struct Case {
    const char* name;
    const char* squatter;  // address another program listens on first, or null
    bool share;            // it asks for SO_REUSEADDR and SO_REUSEPORT
    std::vector<std::string> addresses;
    std::string error;     // "" : listens; "<port>" stands for the port
    std::vector<std::string> answering;
  };
  const std::vector<std::string> both = shell::ContentListener::loopback();
  const Case cases[] = {
      {"nobody else", nullptr, false, both, "", {"127.0.0.1", "::1"}},
      {"a squatter on 127.0.0.1", "127.0.0.1", false, both, "127.0.0.1:<port>: Address already in use", {}},
      {"a squatter on ::1", "::1", false, both, "[::1]:<port>: Address already in use", {}},
      {"a squatter on ::1 that shares its port", "::1", true, both, "[::1]:<port>: Address already in use", {}},
      {"a squatter on the wildcard of both families", "::", false, both, "127.0.0.1:<port>: Address already in use", {}},
      {"an IPv6 address the machine does not have", nullptr, false, {"127.0.0.1", kAbsentV6}, "", {"127.0.0.1"}},
      {"no address at all that exists", nullptr, false, {kAbsentV6}, "no loopback address to listen on", {}},
  };
  for (const auto& c : cases) {
    const unsigned short port = httptest::freePort();
    content::ContentServer server(content::fixtureAssetTable(), "", content::ContentOrigin{.port = port});
    const int squatter = c.squatter ? squat(c.squatter, port, c.share) : -1;
    if (c.squatter) ASSERT_GE(squatter, 0) << c.name;
    shell::ContentListener listener(server);
    std::string error;
    const bool listening = listener.listen(error, c.addresses);
    std::string expected = c.error;
    if (auto at = expected.find("<port>"); at != std::string::npos) expected.replace(at, 6, std::to_string(port));
    EXPECT_EQ(listening, c.error.empty()) << c.name;
    EXPECT_EQ(listening ? "" : error, expected) << c.name;
    EXPECT_EQ(listener.addressTaken(), expected.find("in use") != std::string::npos) << c.name;
    if (listening) {
      LoopThread loop;
      for (const auto& address : c.answering)
        EXPECT_EQ(httptest::exchange(address, port, requestText("GET", "/", server.origin().authority())).status, 200)
            << c.name << ": " << address;
    }
    if (squatter >= 0) close(squatter);
  }
}

// Once the listener is up, nobody can listen beside it, whatever they ask for.
TEST(ContentListener, NobodyListensBesideIt) {
  const unsigned short port = httptest::freePort();
  content::ContentServer server(content::fixtureAssetTable(), "", content::ContentOrigin{.port = port});
  shell::ContentListener listener(server);
  std::string error;
  ASSERT_TRUE(listener.listen(error)) << error;
  for (const char* address : {"127.0.0.1", "::1", "::"})
    for (bool share : {false, true}) EXPECT_EQ(squat(address, port, share), -1) << address << (share ? " sharing" : "");
}

// Each document carries a fresh token of the shell's; other answers none.
TEST(ContentListener, DocumentsCarryAOneTimeToken) {
  const unsigned short port = httptest::freePort();
  content::ContentServer server(content::fixtureAssetTable(), "", content::ContentOrigin{.port = port});
  shell::DocumentTokens tokens;
  shell::ContentListener listener(server);
  listener.issueDocumentTokens(&tokens);
  std::string error;
  ASSERT_TRUE(listener.listen(error)) << error;
  LoopThread loop;
  const std::string host = server.origin().authority();
  const auto first = httptest::exchange(port, requestText("GET", "/", host));
  const auto second = httptest::exchange(port, requestText("GET", "/console", host));
  const auto script = httptest::exchange(port, requestText("GET", "/static/js/index-Fx7kQ2aB.js", host));
  const auto refused = httptest::exchange(port, requestText("GET", "/", "evil.example"));
  EXPECT_EQ(first.header(shell::kDocumentTokenHeader).size(), 32u);
  EXPECT_NE(first.header(shell::kDocumentTokenHeader), second.header(shell::kDocumentTokenHeader));
  EXPECT_EQ(script.header(shell::kDocumentTokenHeader), "");
  EXPECT_EQ(refused.header(shell::kDocumentTokenHeader), "");
  EXPECT_TRUE(tokens.redeem(second.header(shell::kDocumentTokenHeader)));
  EXPECT_TRUE(tokens.redeem(first.header(shell::kDocumentTokenHeader)));
}

namespace {

using std::chrono::milliseconds;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool sendText(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Limits short enough to watch them act: 4 connections, a request within
// 300 ms of its first byte, 2.5 s idle.
class LimitedListenerTest : public ListenerTest {
 protected:
  shell::ContentListener::Limits limits() const override { return {4, milliseconds(300), milliseconds(2500)}; }
};

}  // namespace

// A header line every 100 ms keeps each read short, but not the request.
TEST_F(LimitedListenerTest, AHalfSentRequestIsClosedAfterTheRequestTime) {
  const int fd = httptest::connectTo(port);
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  bool closed = !sendText(fd, "GET / HTTP/1.1\r\nHost: " + host + "\r\n");
  for (int i = 0; i < 50 && !closed; ++i)
    closed = !sendText(fd, "X-Slow: " + std::to_string(i) + "\r\n") || httptest::closedWithin(fd, 100);
  const double took = secondsSince(start);
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 2.5) << "closed by the idle time, not the request time";
  EXPECT_EQ(send("GET", "/").status, 200);
}

TEST_F(LimitedListenerTest, AnIdleConnectionIsClosedAfterTheIdleTime) {
  // nothing sent: idle, so the request time does not apply
  const int fresh = httptest::connectTo(port);
  ASSERT_GE(fresh, 0);
  EXPECT_FALSE(httptest::closedWithin(fresh, 700));
  EXPECT_TRUE(httptest::closedWithin(fresh, 8000));
  close(fresh);

  // kept alive after two answers, then idle
  const int kept = httptest::connectTo(port);
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    const auto r = httptest::exchangeOn(kept, request);
    ASSERT_TRUE(r.ok) << i;
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_FALSE(httptest::closedWithin(kept, 700));
  EXPECT_TRUE(httptest::closedWithin(kept, 8000));
  close(kept);
}

// Room for 4 connections, the usual time limits.
class SmallListenerTest : public ListenerTest {
 protected:
  shell::ContentListener::Limits limits() const override {
    shell::ContentListener::Limits l;
    l.connections = 4;
    return l;
  }
};

TEST_F(SmallListenerTest, AtTheConnectionLimitTheOldestWaitingOneMakesRoom) {
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(httptest::connectTo(port));
    ASSERT_GE(idle.back(), 0);
    std::this_thread::sleep_for(milliseconds(20));  // accepted in this order
  }
  EXPECT_EQ(send("GET", "/").status, 200);
  EXPECT_TRUE(httptest::closedWithin(idle[0], 1000));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(httptest::closedWithin(idle[i], 50)) << i;
  for (int fd : idle) close(fd);

  // none idle: the oldest half-sent request gives way
  std::vector<int> halfSent;
  for (int i = 0; i < 4; ++i) {
    halfSent.push_back(httptest::connectTo(port));
    ASSERT_TRUE(sendText(halfSent.back(), "GET / HTTP/1.1\r\n"));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(send("GET", "/").status, 200);
  EXPECT_TRUE(httptest::closedWithin(halfSent[0], 1000));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(httptest::closedWithin(halfSent[i], 50)) << i;
  for (int fd : halfSent) close(fd);
}

// While nothing accepts (the loop is not running), a burst waits in the listen
// queue instead of being dropped and tried again by the clients' systems.
TEST(ContentListener, ABurstWaitsInTheListenQueue) {
  const unsigned short port = httptest::freePort();
  content::ContentServer server(content::fixtureAssetTable(), "", content::ContentOrigin{.port = port});
  const std::string host = server.origin().authority();
  shell::ContentListener listener(server);
  std::string error;
  ASSERT_TRUE(listener.listen(error)) << error;

  constexpr int kBurst = 200;
  std::vector<pollfd> burst;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kBurst; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    burst.push_back({fd, POLLOUT, 0});
  }
  int connected = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& p : burst) {
    const int left = std::max(0, 500 - static_cast<int>(secondsSince(start) * 1000));
    int failure = -1;
    socklen_t size = sizeof failure;
    if (poll(&p, 1, left) == 1 && getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0)
      ++connected;
  }
  EXPECT_EQ(connected, kBurst);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread thread([loop] { g_main_loop_run(loop); });
  int answered = 0;
  for (auto& p : burst) {
    fcntl(p.fd, F_SETFL, 0);
    answered += httptest::exchangeOn(p.fd, requestText("GET", "/favicon.ico", host)).status == 200;
    close(p.fd);
  }
  EXPECT_EQ(answered, kBurst);
  g_main_loop_quit(loop);
  thread.join();
  g_main_loop_unref(loop);
}

namespace {

// Connected with a 4 KiB receive buffer, as a client that reads little or nothing.
int connectSmall(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has let go of `fd` (a reset, or its end) within `ms`,
// without reading: what was sent stays unread.
bool endedUnread(int fd, int ms) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP));
}

// A table with one asset far larger than the system's socket buffers: 4 MiB
// that do not compress, so an answer of it stays unwritten while nobody reads.
struct LargeAsset {
  std::string body, blob;
  std::vector<content::AssetEntry> entries;
  std::unique_ptr<content::AssetTable> table;
  LargeAsset() {
    std::mt19937 random(7);
    body.resize(4 << 20);
    for (char& c : body) c = static_cast<char>(random());
    std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
    blob.resize(size);
    BrotliEncoderCompress(0, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const uint8_t*>(body.data()), &size, reinterpret_cast<uint8_t*>(blob.data()));
    blob.resize(size);
    entries.push_back({"/large.bin", 0, blob.size(), body.size()});
    table = std::make_unique<content::AssetTable>(content::AssetTableData{
        {reinterpret_cast<const unsigned char*>(blob.data()), blob.size()}, entries, {}, {}});
  }
};

// The large asset served with room for 4 connections and a write time of
// 2 s, far below the idle time.
class SlowReaderTest : public ListenerTest {
 protected:
  static constexpr auto kWrite = milliseconds(2000);
  shell::ContentListener::Limits limits() const override {
    return {.connections = 4, .request = milliseconds(300), .idle = milliseconds(20000), .write = kWrite};
  }
  const content::AssetTable& table() const override { return *asset.table; }
  std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"; }

  LargeAsset asset;
};

}  // namespace

// Every place is held by a reader that takes nothing of its answers: a new
// request still gets in at once, and each held answer ends at the write time.
TEST_F(SlowReaderTest, AnAnswerNotTakenEndsAtTheWriteTimeAndFreshRequestsAreAnsweredMeanwhile) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(connectSmall(port));
    ASSERT_GE(slow.back(), 0);
    ASSERT_TRUE(sendText(slow.back(), get("/large.bin") + get("/large.bin") + get("/large.bin")));
  }
  std::this_thread::sleep_for(milliseconds(600));  // every answer under way and stuck

  for (int i = 0; i < 2; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    const int fd = httptest::connectTo(port);
    ASSERT_GE(fd, 0);
    const auto r = httptest::exchangeOn(fd, get("/large.bin"));
    close(fd);
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_TRUE(r.body == asset.body) << i;
    EXPECT_LT(secondsSince(asked), 1.0) << i << ": waited for a held place";
  }

  // Those not closed for the fresh requests end at the write time, not the idle time.
  std::vector<double> ended;
  for (int fd : slow) {
    const int left = std::max(0, 2000 + int(kWrite.count()) - int(secondsSince(start) * 1000));
    ended.push_back(endedUnread(fd, left) ? secondsSince(start) : -1);
    close(fd);
  }
  for (double at : ended) EXPECT_GT(at, 0) << "still held after the write time";
  // some gave their place to the fresh ones; one at least was left to the write time
  EXPECT_GE(std::count_if(ended.begin(), ended.end(), [](double at) { return at >= 1.8; }), 1)
      << "every one closed before the write time";
}

// A run of pipelined requests is one answer as far as the write time goes:
// a reader that takes each answer slowly, though each within the write time, is
// let go when the run has taken longer.
TEST_F(SlowReaderTest, PipelinedAnswersShareOneWriteTime) {
  const int fd = connectSmall(port);
  ASSERT_GE(fd, 0);
  std::string run;
  for (int i = 0; i < 8; ++i) run += get("/large.bin");
  ASSERT_TRUE(sendText(fd, run));
  const auto start = std::chrono::steady_clock::now();
  // 4 MiB an answer in about 1.2 s, below the 2 s write time
  std::size_t taken = 0;
  bool ended = false;
  char buffer[65536];
  while (!ended && secondsSince(start) < 12) {
    const ssize_t n = recv(fd, buffer, std::min<std::size_t>(sizeof buffer, 16384), 0);
    if (n <= 0) ended = true;
    else taken += std::size_t(n);
    const double due = double(taken) / double(asset.body.size()) * 1.2;
    if (due > secondsSince(start)) std::this_thread::sleep_for(std::chrono::duration<double>(due - secondsSince(start)));
  }
  close(fd);
  EXPECT_TRUE(ended);
  EXPECT_LT(secondsSince(start), 4.0);
  EXPECT_LT(taken, 4 * asset.body.size()) << "more answers of the run were written than fit in its write time";
}

// At most 16 pipelined requests of one connection are answered; the 16th
// answer closes it. One request after another is not pipelining.
TEST_F(ListenerTest, PipelinedRequestsAreBounded) {
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  struct Case {
    const char* what;
    bool atOnce;
    int answered;
  } const cases[] = {{"40 sent at once", true, 16}, {"40 one after another", false, 40}};
  for (const Case& c : cases) {
    const int fd = httptest::connectTo(port);
    ASSERT_GE(fd, 0) << c.what;
    if (c.atOnce) {
      std::string all;
      for (int i = 0; i < 40; ++i) all += request;
      ASSERT_TRUE(sendText(fd, all));
    }
    int answered = 0;
    std::string last;
    for (int i = 0; i < 40; ++i) {
      const auto r = c.atOnce ? httptest::exchangeOn(fd, "") : httptest::exchangeOn(fd, request);
      if (!r.ok) break;
      answered += r.status == 200;
      last = r.header("Connection");
    }
    EXPECT_EQ(answered, c.answered) << c.what;
    EXPECT_EQ(last == "close", c.atOnce) << c.what;
    if (c.atOnce) EXPECT_TRUE(httptest::closedWithin(fd, 1000)) << c.what;
    close(fd);
  }
}
