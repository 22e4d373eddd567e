// Holds for whatever web content the build compiled in (the real app or a
// fixture tree given as ORVELIN_WEB_DIST).
#include <gtest/gtest.h>

#include "asset_table.h"
#include "content_server.h"

using namespace orvelin::content;

namespace {
// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

TEST(CompiledAssets, EveryEntryDecompressesToItsSize) {
  const AssetTable& table = AssetTable::compiled();
  ASSERT_FALSE(table.entries().empty());
  for (const AssetEntry& e : table.entries()) {
    EXPECT_TRUE(e.key.starts_with("/")) << e.key;
    const auto body = table.get(e.key);
    ASSERT_TRUE(body) << e.key;
    EXPECT_EQ(body->size(), e.rawSize) << e.key;
  }
  // Brotli can make tiny or incompressible bodies slightly larger, so each entry is allowed 64
  // bytes of overhead.
  EXPECT_LE(table.compressedSize(), table.rawSize() + 64 * table.entries().size());
}

TEST(CompiledAssets, OneGlobalHashPerScriptModule) {
  const AssetTable& table = AssetTable::compiled();
  std::size_t modules = 0;
  // The bool adds 0 or 1, which makes this a count of script module entries.
  for (const AssetEntry& e : table.entries()) modules += e.key.ends_with(".js") || e.key.ends_with(".mjs");
  // Every key starts with "/", so the empty key belongs to no page and yields the global hashes
  // alone.
  const auto global = table.scriptHashes("");
  EXPECT_EQ(global.size(), modules);
  for (std::string_view h : global) {
    // A SHA-256 digest has 32 bytes, which Base64 writes as 44 characters ending in one "=", hence
    // the fixed ending before the quote.
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
    EXPECT_EQ(h.size(), 53u) << h;  // 'sha256- + 44 Base64 characters + '
  }
  const auto page = table.scriptHashes("/index.html");
  const std::string index = *table.get("/index.html");
  // The page list begins with the global hashes, so the difference is what the page itself adds:
  // one hash per script tag. With 3 global hashes and 2 tags, the page list has 5.
  EXPECT_EQ(page.size() - global.size(), count(index, "<script"));
}

TEST(CompiledAssets, StartDocumentIsServedWithItsPolicy) {
  const ContentServer server(AssetTable::compiled(), "");
  const std::string stored = *AssetTable::compiled().get("/index.html");
  // Each style tag must carry the token, since a tag without it would get no nonce and be blocked
  // by the policy.
  EXPECT_EQ(count(stored, "nonce=\"__STYLE_NONCE__\""), count(stored, "<style"));
  for (const char* path : {"/", "", "/console", "/static/js/not-there.js"}) {
    const ContentResponse r = server.answer({"GET", path});
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("Content-Type"), "text/html") << path;
    const std::string policy = r.header("Content-Security-Policy");
    EXPECT_TRUE(policy.starts_with("script-src 'self' 'sha256-")) << policy;
    // script-src holds 'self' once. A second one appears in style-src, which is only written when
    // the page has a style nonce to allow.
    EXPECT_EQ(count(policy, "'self'"), count(stored, "<style") ? 2u : 1u) << policy;
    EXPECT_EQ(r.body.find("__STYLE_NONCE__"), std::string::npos);
  }
}

TEST(CompiledAssets, ModulesAndStylesHaveTheirMediaTypes) {
  const AssetTable& table = AssetTable::compiled();
  const ContentServer server(table, "");
  for (const AssetEntry& e : table.entries()) {
    // The key is used as the request path unchanged, so this also shows that each compiled key can
    // be reached by its own name.
    const ContentResponse r = server.answer({"GET", std::string(e.key)});
    EXPECT_EQ(r.status, 200) << e.key;
    if (e.key.ends_with(".js")) EXPECT_EQ(r.header("Content-Type"), "text/javascript") << e.key;
    if (e.key.ends_with(".css")) EXPECT_EQ(r.header("Content-Type"), "text/css") << e.key;
    if (e.key.ends_with(".png")) EXPECT_EQ(r.header("Content-Type"), "image/png") << e.key;
    if (e.key == "/favicon.ico") EXPECT_EQ(r.header("Content-Type"), "image/vnd.microsoft.icon");
  }
}
