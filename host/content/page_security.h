#pragma once
// The content security policy of HTML responses: the base policy's
// directives, plus a fresh nonce for every nonce token in the page and the
// page's script hashes.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelin::content {

inline constexpr std::string_view kScriptNonceToken = "__SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__STYLE_NONCE__";

// The base policy of the content's pages: no plugins, no <base> that moves
// relative addresses elsewhere, and never shown inside another page's frame.
// Costs nothing, since the content uses none of these.
inline constexpr std::string_view kBasePolicy = "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order they first appear; the empty policy has none.
class Policy {
 public:
  static Policy parse(std::string_view text);
  // The directive's sources, created empty (at the end) when missing.
  std::vector<std::string>& sources(std::string_view directive);
  const std::vector<Directive>& directives() const { return directives_; }
  // "name src src; name src".
  std::string text() const;

 private:
  std::vector<Directive> directives_;
};

// A 64-bit number from the operating system's cryptographic random source.
// Stops the process with "failed to get random bytes" when that fails.
std::uint64_t randomNonce();

using NonceSource = std::function<std::uint64_t()>;

// Replaces every script and style nonce token of the page by its own nonce
// and adds "'self'", the nonces and (for script-src) the hashes to the policy.
// Returns the policy text.
std::string securePage(std::string& page, std::string_view basePolicy, std::span<const std::string_view> scriptHashes,
                       const NonceSource& nonce = randomNonce);

}  // namespace orvelin::content
