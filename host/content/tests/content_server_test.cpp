/*
 * Sends requests to a content server and checks status, body and headers, first over the compiled
 * fixture tree and then over small tables made for one case. A path is decoded and matched to an
 * asset, and paths without a match get the start document. Pages are rewritten for each answer
 * with fresh nonces that must agree with the policy header, so the tests read the nonce from the
 * body and build the expected text from it. Other assets must come back byte for byte, either
 * decompressed or as the stored Brotli stream. The last parts cover the Accept-Encoding and
 * caching decisions that go with an answer.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "content_server.h"
#include "page_security.h"
#include "test_table.h"

namespace orvelin::content {
const AssetTable& fixtureAssetTable();  // generated from build/tests/fixture_dist
}

using namespace orvelin::content;
using orvelin::content::testing::TestTable;

namespace {

// These literals are compared with the hashes in the compiled fixture table, so they have to be
// updated together with the scripts in the fixture tree.
constexpr std::string_view kEmptyHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
constexpr std::string_view kSemicolonHash = "'sha256-QbgF6nrAFOI1VumLs3RwKgg0Qmj5JImgLwiAhJOUoeQ='";
constexpr std::string_view kIndexJsHash = "'sha256-tc718rVTJE2lbBwM1o0xuMwsfV6QYuSEpTBW07sc5bE='";
const std::string kOriginText(kOrigin);

ContentResponse get(const ContentServer& server, std::string path) { return server.answer({"GET", std::move(path)}); }

// Reads in binary mode so that images compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string fixtureFile(const std::string& name) {
  std::ifstream in(std::string(ORVELIN_FIXTURE_DIST) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stored start document with its nonce in place of the token.
std::string startDocumentWith(const std::string& nonce) {
  // The file on disk has a plain style tag of 7 characters, while the served page has a nonce
  // attribute in it. If the tag is missing, find() returns npos and replace() throws, which fails
  // the test.
  std::string html = fixtureFile("index.html");
  html.replace(html.find("<style>"), 7, "<style nonce=\"" + nonce + "\">");
  return html;
}

// Returns the digits of the first style nonce, or an empty string if there is none or it is not
// purely decimal. Callers check for empty before they build expected texts from it.
std::string styleNonce(const std::string& body) {
  std::smatch m;
  return std::regex_search(body, m, std::regex("<style nonce=\"([0-9]+)\">")) ? m[1].str() : "";
}

// The policy expected for the start document when the base policy is empty. The same hash stands
// twice because repeated hashes are kept, and the order is part of the comparison.
std::string startPolicy(const std::string& nonce) {
  return "script-src 'self' " + std::string(kSemicolonHash) + " " + std::string(kSemicolonHash) + " " +
         std::string(kIndexJsHash) + " " + std::string(kEmptyHash) + "; style-src 'self' 'nonce-" + nonce + "'";
}

struct ServerCase {
  const char* path;
  const char* expectedFile;  // fixture file answered; "index.html" means the start document
  std::string_view type;
};

// GoogleTest creates this object anew for each test, so no server state carries over between them.
// The empty base policy leaves only the directives that the page itself needs.
class FixtureServer : public ::testing::Test {
 protected:
  ContentServer server{fixtureAssetTable(), ""};
};

}  // namespace

TEST_F(FixtureServer, AnswersEachPath) {
  // The paths cover the ways to reach the same asset: trailing slash, query string, either case of
  // percent-encoding and a missing extension. The fallback cases keep status 200, so a client
  // cannot tell a missing module by its status, only by its type.
  const ServerCase cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/index.html/", "index.html", "text/html"},            // trailing slash
      {"/index", "index.html", "text/html"},                  // name + ".html"
      {"/index%2Ehtml", "index.html", "text/html"},           // percent-encoded dot
      {"/index%2ehtml", "index.html", "text/html"},
      {"/console", "index.html", "text/html"},                // route-like path: start document
      {"/pos/", "index.html", "text/html"},
      {"/static/js/missing-0000.js", "index.html", "text/html"},  // missing module: typed by its bytes
      {"/%FF%FE", "index.html", "text/html"},                 // invalid UTF-8 name falls back too
      {"/static/js/index-Fx7kQ2aB.js", "static/js/index-Fx7kQ2aB.js", "text/javascript"},
      {"/static/js/index-Fx7kQ2aB.js/", "static/js/index-Fx7kQ2aB.js", "text/javascript"},
      {"/static/js/index-Fx7kQ2aB.js?v=2", "static/js/index-Fx7kQ2aB.js", "text/javascript"},
      {"/static/js/empty-E5f6g7h8.js", "static/js/empty-E5f6g7h8.js", "text/javascript"},
      {"/static/js/index%2DFx7kQ2aB%2Ejs", "static/js/index-Fx7kQ2aB.js", "text/javascript"},
      {"/static/css/index-Cq9Lm0Zt.css", "static/css/index-Cq9Lm0Zt.css", "text/css"},
      {"/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon"},
      {"/static/img/login/bg.png", "static/img/login/bg.png", "image/png"},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.path);
    const ContentResponse r = get(server, c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    // The lower-case name is deliberate in effect: header() has to find the field whatever its
    // case.
    EXPECT_EQ(r.header("access-control-allow-origin"), kOriginText);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // A page cannot be compared with its file directly, because its nonce differs on each load.
    // The nonce found in the body is put into both expected texts, which also proves that body and
    // header carry the same one.
    if (std::string_view(c.expectedFile) == "index.html") {
      const std::string nonce = styleNonce(r.body);
      ASSERT_FALSE(nonce.empty()) << r.body;
      EXPECT_EQ(r.body, startDocumentWith(nonce));
      EXPECT_EQ(r.header("Content-Security-Policy"), startPolicy(nonce));
      EXPECT_EQ(r.headers.size(), 4u);
    } else {
      EXPECT_EQ(r.body, fixtureFile(c.expectedFile));
      EXPECT_EQ(r.header("Content-Security-Policy"), "");
      // One header fewer than a page: assets that are not pages carry no policy.
      EXPECT_EQ(r.headers.size(), 3u);
    }
  }
}

// Looking headers up by name would hide their order, so this test checks them by position.
TEST_F(FixtureServer, HeadersInOrder) {
  const ContentResponse r = get(server, "/");
  ASSERT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[0].first, "Content-Type");
  EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(r.headers[2].first, "Content-Security-Policy");
  EXPECT_EQ(r.headers[3], std::make_pair(std::string("X-Content-Type-Options"), std::string("nosniff")));
}

// The terminal's own base policy: its directives first, then the page's
// script and style sources.
TEST_F(FixtureServer, StartDocumentPolicyWithTheBasePolicy) {
  ContentServer terminal{fixtureAssetTable(), std::string(kBasePolicy)};
  const ContentResponse r = get(terminal, "/");
  const std::string nonce = styleNonce(r.body);
  ASSERT_FALSE(nonce.empty());
  // The base directives are kept in front, and the page's own directives are appended after "; ".
  EXPECT_EQ(r.header("Content-Security-Policy"),
            "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; " + startPolicy(nonce));
  // A base policy does not change the rule for other assets: an icon still gets no policy header.
  EXPECT_EQ(get(terminal, "/favicon.ico").header("Content-Security-Policy"), "");
}

TEST_F(FixtureServer, EveryLoadGetsFreshNoncesMatchingTheHeader) {
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const ContentResponse r = get(server, "/");
    const std::string nonce = styleNonce(r.body);
    ASSERT_FALSE(nonce.empty());
    EXPECT_NE(r.header("Content-Security-Policy").find("style-src 'self' 'nonce-" + nonce + "'"), std::string::npos);
    EXPECT_EQ(r.body.find("__STYLE_NONCE__"), std::string::npos);
    // insert() reports false for a value that is already in the set, so a nonce used on an earlier
    // load fails here.
    EXPECT_TRUE(seen.insert(nonce).second) << "nonce repeated: " << nonce;
  }
}

TEST_F(FixtureServer, ScriptSourcesAreSelfThenGlobalHashesThenThePage) {
  const std::string policy = get(server, "/console").header("Content-Security-Policy");
  // script-src is the first directive when the base policy is empty, so the text before the first
  // semicolon is all of it.
  const std::string scriptSrc = policy.substr(0, policy.find(';'));
  EXPECT_EQ(scriptSrc, "script-src 'self' " + std::string(kSemicolonHash) + " " + std::string(kSemicolonHash) + " " +
                           std::string(kIndexJsHash) + " " + std::string(kEmptyHash));
  std::size_t selfCount = 0;
  for (std::size_t at = policy.find("'self'"); at != std::string::npos; at = policy.find("'self'", at + 1)) ++selfCount;
  EXPECT_EQ(selfCount, 2u);  // once in script-src, once in style-src
}

TEST_F(FixtureServer, ConcurrentAnswersAreIndependent) {
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts. Each thread then writes only its own
  // element, so no lock is needed and nothing is reallocated.
  std::vector<std::string> nonces(8);
  for (std::size_t i = 0; i < nonces.size(); ++i)
    threads.emplace_back([&, i] {
      // Odd threads load the page and keep its nonce; even ones load an image and keep its media
      // type. Both kinds run at once on the same server.
      const ContentResponse r = get(server, i % 2 ? "/" : "/static/img/login/bg.png");
      nonces[i] = i % 2 ? styleNonce(r.body) : r.header("Content-Type");
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < nonces.size(); ++i) EXPECT_EQ(nonces[i].empty(), false);
  // With 8 threads, the 4 image answers share one text and the 4 page answers must have 4
  // different nonces, which makes 1 + 8 / 2 = 5 distinct values.
  EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 1u + nonces.size() / 2);
}

TEST(ContentServer, OriginAndBasePolicyAreTheServers) {
  TestTable t;
  // The table holds no script hashes, so the expected policy gains a style-src directive but no
  // script-src.
  t.add("/index.html", "<!doctype html><style nonce=\"__STYLE_NONCE__\"></style>");
  ContentServer server(t.table(), "default-src 'self'; img-src * data:", ContentOrigin{.port = 9000});
  const ContentResponse r = get(server, "/");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://orvelin.localhost:9000");
  // The 7 is the length of the text nonce=" in front of the value. The second argument is the
  // distance from there to the closing quote.
  const std::string nonce = r.body.substr(r.body.find("nonce=\"") + 7, r.body.find("\"></style>") - r.body.find("nonce=\"") - 7);
  EXPECT_EQ(r.header("Content-Security-Policy"), "default-src 'self'; img-src * data:; style-src 'self' 'nonce-" + nonce + "'");
}

// Names are tried from the most exact to the most general. A path that exists as it stands hides
// the ".html" and index variants, and the start document is used only when nothing else matches.
TEST(ContentServer, LookupOrderNameThenHtmlThenIndexThenStartDocument) {
  TestTable t;
  t.add("/index.html", "<!DOCTYPE html>start")
      .add("/about.html", "<html>about")
      .add("/docs/index.html", "<html>docs")
      .add("/docs", "docs as a file")
      .add("/caf\xEF\xBF\xBD.txt", "replacement name");
  ContentServer server(t.table(), "");
  // There is no "/about" entry, so the name with ".html" added is found.
  EXPECT_EQ(get(server, "/about").body, "<html>about");
  EXPECT_EQ(get(server, "/about").header("Content-Type"), "text/html");
  EXPECT_EQ(get(server, "/docs").body, "docs as a file");  // "/docs" itself comes first
  EXPECT_EQ(get(server, "/docs").header("Content-Type"), "text/html");  // name without "."
  EXPECT_EQ(get(server, "/docs").header("Content-Security-Policy"), "");  // not an HTML key
  EXPECT_EQ(get(server, "/docs/").body, "docs as a file");
  // This reaches the docs page through the ".html" step, which the plain file "/docs" does not
  // hide.
  EXPECT_EQ(get(server, "/docs/index").body, "<html>docs");
  EXPECT_EQ(get(server, "/nothing").body, "<!DOCTYPE html>start");
  // Invalid UTF-8 in the decoded path becomes U+FFFD before lookup.
  const ContentResponse r = get(server, "/caf%E9.txt");
  EXPECT_EQ(r.body, "replacement name");
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
}

TEST(ContentServer, InvalidUtf8NameInTheError) {
  TestTable t;
  // The table has no start document, so a failed lookup has nothing to fall back to and becomes a
  // 500.
  t.add("/a.js", "x");
  ContentServer server(t.table(), "");
  const ContentResponse r = get(server, "/%FFab%C3");
  EXPECT_EQ(r.status, 500);
  // The byte FF and the unfinished sequence C3 each become one U+FFFD. The literal is split
  // because "a" and "b" are hex digits and would otherwise be read as part of the escape before
  // them.
  EXPECT_EQ(r.body, "asset not found: \xEF\xBF\xBD" "ab\xEF\xBF\xBD");
}

TEST(ContentServer, DamagedTableAnswers500) {
  TestTable t;
  // The damaged entry is the start document itself, the last candidate, so each path that depends
  // on it fails.
  t.addBody("/index.html", "this is not brotli", 100).add("/a.js", "ok");
  ContentServer server(t.table(), "");
  for (const char* path : {"/", "", "/console", "/index.html"}) {
    const ContentResponse r = get(server, path);
    EXPECT_EQ(r.status, 500) << path;
    // The message names the asset without its leading slash: "/console" gives "console", while "/"
    // and the empty path give "index.html".
    EXPECT_EQ(r.body, std::string("asset not found: ") + (std::string_view(path).size() > 1 ? path + 1 : "index.html"));
    // An error carries just the two headers checked below, so it has neither a media type nor a
    // policy.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOriginText);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  // Damage in one entry does not affect the others in the same table.
  EXPECT_EQ(get(server, "/a.js").body, "ok");
}

TEST(ContentServer, DamagedBodyFallsThroughToTheNextCandidate) {
  TestTable t;
  t.add("/index.html", "<!DOCTYPE html>start").addBody("/static/js/broken.js", "\x1b\x2a garbage", 40);
  ContentServer server(t.table(), "");
  const ContentResponse r = get(server, "/static/js/broken.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!DOCTYPE html>start");
  // The type follows the document that was answered and not the ".js" in the request, so a browser
  // will not run the page as a module.
  EXPECT_EQ(r.header("Content-Type"), "text/html");
}

// Decodes a stored stream whose decompressed size is already known. A stream that is invalid or
// larger than `size` gives a marker text, which then fails the caller's comparison and shows up in
// its message.
std::string unbrotli(std::span<const unsigned char> stored, std::size_t size) {
  std::string out(size, '\0');
  // Brotli uses this value both ways: it takes the room in the buffer and returns the number of
  // bytes written.
  std::size_t outSize = size;
  if (BrotliDecoderDecompress(stored.size(), stored.data(), &outSize, reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return "<not brotli>";
  out.resize(outSize);
  return out;
}

// A client that accepts Brotli gets the same content and type; only assets
// that are not pages come as stored.
TEST_F(FixtureServer, BrotliAnswersCarryTheSameContent) {
  for (const char* path : {"/", "/index.html", "/console", "/static/js/missing-0000.js", "/static/js/index-Fx7kQ2aB.js",
                           "/static/js/index-Fx7kQ2aB.js?v=2", "/static/js/empty-E5f6g7h8.js",
                           "/static/css/index-Cq9Lm0Zt.css", "/favicon.ico", "/static/img/login/bg.png"}) {
    SCOPED_TRACE(path);
    const ContentResponse plain = get(server, path);
    const ContentResponse br = server.answerBrotli({"GET", path});
    EXPECT_EQ(br.status, 200);
    EXPECT_EQ(br.header("Content-Type"), plain.header("Content-Type"));
    EXPECT_EQ(br.header("Access-Control-Allow-Origin"), kOriginText);
    // A page gets new nonces for each answer, so the stored stream can't be sent for it. It comes
    // as plain text in `body`, without a Content-Encoding.
    if (plain.header("Content-Type") == "text/html") {
      EXPECT_TRUE(br.stored.empty());
      EXPECT_EQ(br.header("Content-Encoding"), "");
      EXPECT_EQ(br.header("Content-Security-Policy"), startPolicy(styleNonce(br.body)));
    } else {
      EXPECT_EQ(br.header("Content-Encoding"), "br");
      // An answer uses either `body` or `stored`, and the content here is in the stored stream.
      EXPECT_TRUE(br.body.empty());
      EXPECT_EQ(unbrotli(br.stored, plain.body.size()), plain.body);
      EXPECT_EQ(br.header("X-Content-Type-Options"), "nosniff");
      // The usual three headers of an asset plus Content-Encoding.
      EXPECT_EQ(br.headers.size(), 4u);
    }
  }
}

// The Brotli path must notice damage before it hands out stored bytes, since the client would be
// the one to fail on them. The next candidate is a page, so the answer is plain text.
TEST(ContentServer, BrotliDamagedBodyFallsThroughToTheStartDocument) {
  TestTable t;
  t.add("/index.html", "<!DOCTYPE html>start").addBody("/static/js/broken.js", "\x1b\x2a garbage", 40);
  ContentServer server(t.table(), "");
  const ContentResponse r = server.answerBrotli({"GET", "/static/js/broken.js"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!DOCTYPE html>start");
  EXPECT_TRUE(r.stored.empty());
  EXPECT_EQ(r.header("Content-Type"), "text/html");
}

TEST(AcceptsBrotli, Cases) {
  // Names are compared whole and without regard to case, so "BR" matches and "brotli" does not. A
  // weight of zero in any spelling refuses the coding. The wildcard accepts Brotli unless it is
  // named itself: "*, br;q=0" is false.
  const std::pair<const char*, bool> cases[] = {
      {"gzip, deflate, br", true}, {"br", true},          {"BR", true},          {"gzip,br;q=0.5", true},
      {"br;q=0", false},           {"br; q=0.000", false}, {"gzip, deflate", false}, {"", false},
      {"brotli", false},           {"*", true},           {"*;q=0", false},      {"*, br;q=0", false},
      {"identity;q=1, *;q=0.1", true},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(acceptsBrotli(header), expected) << header;
}

// The path alone is not enough to decide. A missing module is answered with the start document,
// and keeping that for a year under the script's address would hide the script once it exists, so
// the type is considered as well.
TEST(CacheControl, HashedNamesAreKeptTheRestIsCheckedAgain) {
  // The max-age is one year in seconds: 365 * 24 * 3600 = 31536000.
  constexpr std::string_view kKept = "public, max-age=31536000, immutable";
  const std::tuple<const char*, const char*, std::string_view> cases[] = {
      {"/static/js/index-Fx7kQ2aB.js", "text/javascript", kKept},
      {"/static/css/index-Cq9Lm0Zt.css", "text/css", kKept},
      {"/static/js/missing-0000.js", "text/html", "no-cache"},  // answered by the start document
      {"/", "text/html", "no-cache"},
      {"/index.html", "text/html", "no-cache"},
      {"/console", "text/html", "no-cache"},
      {"/static/img/login/bg.png", "image/png", "no-cache"},  // fixed name, may change between releases
      {"/favicon.ico", "image/vnd.microsoft.icon", "no-cache"},
  };
  for (const auto& [path, type, expected] : cases) EXPECT_EQ(cacheControl(path, type), expected) << path;
}

TEST(ContentServer, PageBodyInvalidUtf8IsReplaced) {
  TestTable t;
  t.add("/index.html", "<!DOCTYPE html><p>\xFF</p>");
  ContentServer server(t.table(), "");
  // The single byte FF becomes the three bytes of U+FFFD, so the page sent can be longer than the
  // one stored.
  EXPECT_EQ(get(server, "/").body, "<!DOCTYPE html><p>\xEF\xBF\xBD</p>");
}

TEST(ContentServer, HeaderLookupIsCaseInsensitive) {
  ContentResponse r;
  r.headers = {{"Content-Type", "text/css"}};
  EXPECT_EQ(r.header("content-type"), "text/css");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "text/css");
  // An absent header reads as an empty string, which is what the checks against "" in the tests
  // above rely on.
  EXPECT_EQ(r.header("Content-Length"), "");
}
