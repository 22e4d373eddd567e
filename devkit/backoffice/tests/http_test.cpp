/*
 * Exercises the HTTP layer around the endpoints: CORS, bodies and queries that cannot be used,
 * unknown paths, the server's own pages and the shape of paged data. Where a test needs its own
 * method, Origin or raw body it goes through call(), which sends exactly the headers given.
 * Elsewhere it uses the fixture's get(), which parses the Envelope. Tests that send bad input
 * finish with an ordinary request to show that the server still answers.
 */
#include "fixture.h"

namespace orvelin::bo::test {

class Http : public Backoffice {
 protected:
  // Takes the full path including "/api", unlike the fixture's get(), and adds no token; a caller
  // that needs one passes the Authorization header.
  HttpResult call(const std::string& method, const std::string& path, const std::string& body = "",
                  std::vector<std::pair<std::string, std::string>> h = {}) {
    return httpCall("127.0.0.1", port_, method, path, body, h);
  }
};

TEST_F(Http, CorsAnswersOnlyAllowedOrigins) {
  struct Case { std::string origin; bool allowed; };
  for (const Case& c : std::vector<Case>{{kTerminalOrigin, true}, {kToolOrigin, true},
                                         {"http://evil.example", false}, {"null", false},
                                         {"http://orvelin.localhost:47816", false}}) {
    // A preflight as a browser sends it before a JSON POST with a token: it names the method and
    // headers that the real request will use.
    HttpResult pre = call("OPTIONS", "/api/login/check", "",
                          {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"},
                           {"Access-Control-Request-Headers", "authorization,content-type"}});
    HttpResult get = call("GET", "/api/login/base", "", {{"Origin", c.origin}});
    // A foreign origin still gets its GET answered. What stops a page there from reading the
    // answer is the absence of the Allow-Origin header, checked below.
    EXPECT_EQ(get.status, 200) << c.origin;
    if (c.allowed) {
      EXPECT_EQ(pre.status, 204) << c.origin;
      // The origin must be echoed exactly, since browsers reject "*" for requests with
      // credentials.
      EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(pre.header("Access-Control-Allow-Credentials"), "true");
      std::string allow = pre.header("Access-Control-Allow-Headers");
      EXPECT_NE(allow.find("authorization"), std::string::npos);
      EXPECT_NE(allow.find("content-type"), std::string::npos);
      EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
      EXPECT_EQ(get.header("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(get.header("Access-Control-Allow-Credentials"), "true");
    } else {
      EXPECT_EQ(pre.status, 403) << c.origin;
      EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "") << c.origin;
      EXPECT_EQ(get.header("Access-Control-Allow-Origin"), "") << c.origin;
    }
  }
  // a 401 still carries the CORS headers, so the terminal can read it
  HttpResult denied = call("GET", "/api/service/base", "", {{"Origin", kTerminalOrigin}});
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.header("Access-Control-Allow-Origin"), kTerminalOrigin);
}

TEST_F(Http, MalformedRequestsAreRefusedAndTheServerGoesOn) {
  std::string t = token();
  struct Case { std::string path, body; int status; };
  // The status separates two layers. A body that does not parse, or is not an object, gives 400;
  // an object with unusable values reaches the endpoint and gives 200 with a state other than
  // success. 1e999 overflows a double and fails to parse, while 18446744073709551616 is 2^64 and
  // still parses, as a double. 18446744073709551615 fits an unsigned 64-bit integer but not a
  // signed one.
  std::vector<Case> cases = {
      {"login/check", "not json", 400},
      {"login/check", "", 400},
      {"login/check", "[1,2]", 400},
      {"login/check", "\"text\"", 400},
      {"login/check", "{\"user\": 1e999}", 400},
      {"login/check", "{\"user\": {\"a\": [1]}, \"pwd\": null}", 200},
      {"retail/save", "{\"form\": [], \"info\": {}}", 200},
      {"retail/save", "{\"form\": {\"total\": 18446744073709551616}, \"info\": [{}]}", 200},
      {"retail/save", std::string(3 * 1024 * 1024, ' '), 413},
      {"retail/save", std::string(200000, '[') + std::string(200000, ']'), 400},
      {"retail/examine", "{\"id\": [18446744073709551615]}", 200},
      {"user/save", "{\"id\": \"1\", \"name\": \"\\ud800\"}", 400},  // lone surrogate
      {"wechat/pay", "{\"code\": [\"134567890123456781\"], \"money\": 1}", 200},
  };
  for (const auto& c : cases) {
    HttpResult r = call("POST", "/api/" + c.path, c.body, {{"Authorization", "Bearer " + t}});
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 60);
    // The 413 answer is exempt from the Envelope check.
    if (r.status != 413) {
      // With exceptions turned off, a bad body parses to a discarded value, so the is_object()
      // check fails cleanly instead of throwing.
      json env = json::parse(r.body, nullptr, false);
      ASSERT_TRUE(env.is_object()) << c.path;
      EXPECT_NE(env["state"], "success") << c.path << " " << c.body.substr(0, 60);
    }
  }
  // broken UTF-8 and odd query values come back as Envelopes too
  for (const char* q : {"service/goodsList?fields[]=%FF%FE", "service/goodsScan?serial=1&value=%C3",
                        "customer/record?page=-1", "service/price?goods=1&spec=%00"}) {
    // %FF%FE is never valid UTF-8 and %C3 is a lead byte without its second byte. By default the
    // JSON library throws when it serialises such text, so an answer that repeated it unchanged
    // could not be written.
    HttpResult r = call("GET", std::string("/api/") + q, "", {{"Authorization", "Bearer " + t}});
    EXPECT_EQ(r.status, 200) << q;
    EXPECT_TRUE(json::parse(r.body, nullptr, false).is_object()) << q;
  }
  EXPECT_EQ(get("login/base").state(), "success");
}

TEST_F(Http, UnknownEndpointsAnswer404WithAnEnvelope) {
  // Sent without a token: an unknown path has to give 404, not 401.
  Answer a = get("nothing/here");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.state(), "error");
  EXPECT_EQ(get("retail/save").status, 404);  // POST only
}

TEST_F(Http, OwnPages) {
  HttpResult page = call("GET", "/");
  EXPECT_EQ(page.status, 200);
  // Searched rather than compared, so a charset may follow the type.
  EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("login/verify"), std::string::npos);
  EXPECT_EQ(page.body.find("innerHTML"), std::string::npos);  // data goes in as text only
  HttpResult logo = call("GET", "/storage/oem/white.png");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  // The first eight bytes of any PNG file.
  EXPECT_EQ(logo.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  HttpResult update = call("GET", "/portal/pos.php");
  EXPECT_EQ(update.status, 200);
  EXPECT_NE(update.body.find("<html"), std::string::npos);
  EXPECT_EQ(call("GET", "/etc/passwd").status, 404);
  // Dot segments must not lead out of the paths the server offers.
  EXPECT_EQ(call("GET", "/../../etc/passwd").status, 404);
}

TEST_F(Http, PageDataEndpoints) {
  std::string t = token();
  // These lists share one shape, an array in data and a number in total, so a page can handle them
  // alike.
  for (const char* q : {"retail/list?page=1&size=30", "customer/record?page=1&size=30", "stock/record?page=1&size=30",
                        "service/goodsList?page=1&size=30&fields[]=SP0001"}) {
    Answer a = get(q, t);
    ASSERT_EQ(a.state(), "success") << q;
    EXPECT_TRUE(a.info()["data"].is_array()) << q;
    EXPECT_TRUE(a.info()["total"].is_number()) << q;
  }
  Answer stock = get("stock/record?page=1&size=5&warehouse=2&fields[]=SP000006", t);
  // Number and warehouse together must single out one row; asserting it keeps data[0] valid.
  ASSERT_EQ(stock.info()["total"], 1);
  EXPECT_EQ(stock.info()["data"][0]["warehouse"], "总仓");
  EXPECT_EQ(stock.info()["data"][0]["nums"], 200);
}

}  // namespace orvelin::bo::test
