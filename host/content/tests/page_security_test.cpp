/*
 * Covers the two steps that protect a page: parsing a base policy into ordered directives, and
 * securing a page against it. Securing replaces the nonce tokens in the page text in place and
 * returns the policy that allows exactly those nonces and the given script hashes. Most tests pass
 * in a counting nonce source, which makes both results predictable.
 */
#include <gtest/gtest.h>

#include "page_security.h"

using namespace orvelin::content;

namespace {

// Nonces 1, 2, 3, ... so the expected texts are exact.
NonceSource counting() {
  // The counter lives inside the lambda, so each source made here starts again at 1, whatever
  // other tests have used.
  return [n = std::uint64_t{0}]() mutable { return ++n; };
}

}  // namespace

TEST(Policy, EmptyBasePolicyHasNoDirective) {
  EXPECT_TRUE(Policy::parse("").directives().empty());
  // Pieces that are blank between semicolons are dropped and do not become directives without a
  // name.
  EXPECT_TRUE(Policy::parse("  ;  ; ").directives().empty());
  EXPECT_EQ(Policy::parse("").text(), "");
}

TEST(Policy, ParsesAndWritesDirectivesInOrder) {
  // The uneven spacing is the point: directives are split at semicolons, trimmed, and written back
  // with "; " between them. The last one has no sources and must come out without a trailing
  // space.
  const Policy p = Policy::parse("default-src 'none';script-src 'self' https://cdn.example ;  img-src *; upgrade-insecure-requests");
  ASSERT_EQ(p.directives().size(), 4u);
  EXPECT_EQ(p.directives()[1].name, "script-src");
  EXPECT_EQ(p.directives()[1].sources, (std::vector<std::string>{"'self'", "https://cdn.example"}));
  EXPECT_EQ(p.text(), "default-src 'none'; script-src 'self' https://cdn.example; img-src *; upgrade-insecure-requests");
}

TEST(PageSecurity, EmptyBasePolicyStartDocument) {
  std::string page = "<style nonce=\"__STYLE_NONCE__\">a{}</style><script type=\"module\" src=\"/i.js\"></script>";
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'", "'sha256-A'", "'sha256-E'"};
  const std::string policy = securePage(page, "", hashes, counting());
  EXPECT_EQ(policy, "script-src 'self' 'sha256-A' 'sha256-B' 'sha256-A' 'sha256-E'; style-src 'self' 'nonce-1'");
  EXPECT_EQ(page, "<style nonce=\"1\">a{}</style><script type=\"module\" src=\"/i.js\"></script>");
}

TEST(PageSecurity, EveryTokenGetsItsOwnNonceScriptsFirst) {
  std::string page = "__STYLE_NONCE__ __SCRIPT_NONCE__ __STYLE_NONCE__ __SCRIPT_NONCE__";
  const std::string_view hashes[] = {"'sha256-H'"};
  const std::string policy = securePage(page, "", hashes, counting());
  // Script tokens are numbered first, in page order, and take 1 and 2; the style tokens then take
  // 3 and 4. Read from left to right, the page becomes 3 1 4 2.
  EXPECT_EQ(page, "3 1 4 2");
  EXPECT_EQ(policy, "script-src 'self' 'nonce-1' 'nonce-2' 'sha256-H'; style-src 'self' 'nonce-3' 'nonce-4'");
}

TEST(PageSecurity, SelfIsNotRepeatedAndBaseDirectivesStay) {
  std::string page = "<style nonce=\"__STYLE_NONCE__\"></style>";
  const std::string_view hashes[] = {"'sha256-H'"};
  const std::string policy =
      securePage(page, "default-src 'self'; script-src 'unsafe-eval' 'self'; style-src https://fonts", hashes, counting());
  // script-src already has 'self', so only the hash is added. style-src lacks it and gets 'self'
  // followed by the nonce. New sources go behind those already there.
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'unsafe-eval' 'self' 'sha256-H'; style-src https://fonts 'self' 'nonce-1'");
}

TEST(PageSecurity, NothingIsAddedWithoutNoncesOrHashes) {
  std::string page = "<p>plain</p>";
  EXPECT_EQ(securePage(page, "", {}, counting()), "");
  // The same string can be used again because a page without tokens is left unchanged.
  EXPECT_EQ(securePage(page, "img-src *", {}, counting()), "img-src *");
  EXPECT_EQ(page, "<p>plain</p>");
}

TEST(PageSecurity, RealNoncesAreDecimalAndFresh) {
  std::string a = "__STYLE_NONCE__", b = "__STYLE_NONCE__";
  // Without a fourth argument the default nonce source is used, so only the form of the values can
  // be checked, not the values.
  securePage(a, "", {});
  securePage(b, "", {});
  EXPECT_NE(a, b);
  for (const std::string& s : {a, b}) {
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
    // The round trip through an integer shows that the nonce fits in 64 bits and has no leading
    // zeros: "007" would come back as "7".
    EXPECT_EQ(std::to_string(std::stoull(s)), s);
  }
}
