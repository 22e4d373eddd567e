/*
 * Tests the content listener over real loopback connections, with a content server that holds
 * fixture assets. The fixture runs the GLib main loop on a second thread, because the HTTP client
 * blocks the test's own thread until the answer is complete. The tests compare bodies with the
 * fixture files on disk and check which methods, Host values and paths are served, and with which
 * headers.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "asset_table.h"
#include "content_listener.h"
#include "content_server.h"
#include "http_client.h"

namespace orvelin::content {
const AssetTable& fixtureAssetTable();
}

using namespace orvelin;
using httptest::requestText;

namespace {

// A file that cannot be opened gives an empty string, so the comparison with a served body then
// fails unless that is empty too.
std::string fixtureFile(const std::string& name) {
  std::ifstream in(std::string(ORVELIN_FIXTURE_DIST) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A ContentListener on a free loopback port, its GLib loop on a thread.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = httptest::freePort();
    host = "orvelin.localhost:" + std::to_string(port);
    server = std::make_unique<content::ContentServer>(content::fixtureAssetTable(), "", "http://" + host);
    listener = std::make_unique<shell::ContentListener>(*server, host);
    std::string error;
    // The socket listens before the loop thread starts, so an early connection waits in the
    // kernel's queue until the loop runs.
    ASSERT_TRUE(listener->listen(port, error)) << error;
    ASSERT_EQ(listener->port(), port);
    loop = g_main_loop_new(nullptr, FALSE);
    thread = std::thread([this] { g_main_loop_run(loop); });
  }
  void TearDown() override {
    // loop is still null when SetUp stopped at a failed assertion. GoogleTest calls TearDown even
    // then, and there is no thread to join.
    if (loop) {
      g_main_loop_quit(loop);
      // The thread must have left the loop before the loop is released and the listener destroyed,
      // or a callback could run on objects that are gone.
      thread.join();
      g_main_loop_unref(loop);
    }
    // The listener was built on *server, so it goes first.
    listener.reset();
  }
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
  // The nonce is read from the page itself, and the policy header of the same answer must name
  // that very number, or a browser would refuse the inline style.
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
  // The policy goes out with documents; an image has none.
  EXPECT_EQ(r.header("Content-Security-Policy"), "");
}

TEST_F(ListenerTest, PathReachesTheServerStillEncoded) {
  // %2D is "-" and %2E is ".", so this names index-Fx7kQ2aB.js.
  const auto r = send("GET", "/static/js/index%2DFx7kQ2aB%2Ejs");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header("Content-Type"), "text/javascript");
  EXPECT_EQ(r.body, fixtureFile("static/js/index-Fx7kQ2aB.js"));
  // Decoded exactly once, by the content server: "%252E" stays "%2E" and names no asset.
  const auto twice = send("GET", "/static/js/index-Fx7kQ2aB%252Ejs");
  // A path that names no asset is answered with the HTML document and status 200, so the content
  // type, not the status, tells a hit from a miss.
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
  // HEAD announces the size of the body that GET would send, though its own body is empty.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  const auto page = send("HEAD", "/");
  EXPECT_EQ(page.body, "");
  EXPECT_NE(page.header("Content-Security-Policy"), "");
}

TEST_F(ListenerTest, OtherMethodsAreRefused) {
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    // The two bytes of "{}" match Content-Length, so the request is complete and the refusal is
    // due to the method alone.
    const auto r = httptest::exchange(port, std::string(method) + " / HTTP/1.1\r\nHost: " + host +
                                      "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    ASSERT_TRUE(r.ok) << method;
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.header("Allow"), "GET, HEAD");
    // The start document contains "<style", so its absence shows that no page came along with the
    // refusal.
    EXPECT_EQ(r.body.find("<style"), std::string::npos);
  }
}

TEST_F(ListenerTest, OtherHostsAreRefused) {
  // A foreign name, the bare address, plain localhost, the right name without a port, the right
  // name with the next port, and a subdomain. The name and the port both have to match.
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
  // Any status but 200 will do, since exchange leaves the status unparsed unless the answer starts
  // with HTTP/1.1.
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
    // The second name is in lower case, so the two must be recognised as the same header whatever
    // their spelling.
    const auto r = httptest::exchange(port, "GET / HTTP/1.1\r\nHost: " + first + "\r\nhost: " + second +
                                                "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(r.ok) << first << " / " << second;
    EXPECT_EQ(r.status, 400) << first << " / " << second;
    EXPECT_EQ(r.body.find("<style"), std::string::npos);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  // A normal request still works after the refusals.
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
  };
  for (const auto& request : requests) {
    const auto r = httptest::exchange(port, request);
    ASSERT_TRUE(r.ok) << request;
    // Counted by walking the list, because header() returns the first match and would hide a
    // duplicate.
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
  content::ContentServer server(content::fixtureAssetTable(), "");
  shell::ContentListener first(server, "orvelin.localhost:1");
  std::string error;
  // Port 0 lets the kernel choose, and port() then gives the real number for the second listener
  // to collide with. No request is sent, so the port in the host string does not matter.
  ASSERT_TRUE(first.listen(0, error)) << error;
  EXPECT_NE(first.port(), 0);
  shell::ContentListener second(server, "orvelin.localhost:1");
  EXPECT_FALSE(second.listen(first.port(), error));
  EXPECT_FALSE(error.empty());
}
