/*
 * Parses the base policy, swaps the nonce tokens of a page for numbers from the nonce source and
 * lists those numbers as sources of the matching directive. securePage() changes the page in place
 * and returns the policy text. The two belong together: a page sent with the policy of another
 * call would carry nonces that policy does not list.
 */
#include "page_security.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvelin::content {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t p = s.find(sep);
    // Stored before the end test, so the result has at least one element even for empty input;
    // Policy::parse() relies on that when it calls front().
    parts.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return parts;
    s.remove_prefix(p + 1);
  }
}

// Replaces each token occurrence by a fresh nonce; returns the nonces in order.
std::vector<std::uint64_t> replaceTokens(std::string& page, std::string_view token, const NonceSource& nonce) {
  std::vector<std::uint64_t> made;
  std::size_t at = page.find(token);
  if (at == std::string::npos) return made;
  std::string out;
  out.reserve(page.size());
  std::size_t from = 0;
  // The search resumes behind the token in the old text, so the inserted digits are not scanned.
  for (; at != std::string::npos; at = page.find(token, from)) {
    out.append(page, from, at - from);
    made.push_back(nonce());
    out.append(std::to_string(made.back()));
    from = at + token.size();
  }
  out.append(page, from);
  page = std::move(out);
  return made;
}

void addSources(Policy& policy, std::string_view directive, const std::vector<std::uint64_t>& nonces,
                std::span<const std::string_view> hashes) {
  // With nothing to add, the directive must not be created: a new "script-src 'self'" would start
  // to restrict a page that had no such rule.
  if (nonces.empty() && hashes.empty()) return;
  std::vector<std::string>& sources = policy.sources(directive);
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  // The same decimal form as in the page: nonce 7 replaces its token by "7" and is listed as
  // "'nonce-7'".
  for (std::uint64_t n : nonces) sources.push_back("'nonce-" + std::to_string(n) + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

Policy Policy::parse(std::string_view text) {
  Policy policy;
  for (std::string_view part : split(text, ';')) {
    std::vector<std::string_view> tokens = split(trim(part), ' ');
    if (tokens.front().empty()) continue;  // no real directive
    const bool seen = std::any_of(policy.directives_.begin(), policy.directives_.end(),
                                  [&](const Directive& d) { return d.name == tokens.front(); });
    if (seen) continue;  // like browsers: the first occurrence counts
    policy.directives_.push_back({std::string(tokens.front()), {tokens.begin() + 1, tokens.end()}});
  }
  return policy;
}

std::vector<std::string>& Policy::sources(std::string_view directive) {
  for (Directive& d : directives_)
    if (d.name == directive) return d.sources;
  // This may move the vector's elements, so a reference returned earlier must not be used after a
  // directive has been added.
  directives_.push_back({std::string(directive), {}});
  return directives_.back().sources;
}

std::string Policy::text() const {
  std::string out;
  for (const Directive& d : directives_) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::uint64_t randomNonce() {
  std::uint64_t value = 0;
  auto* p = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so the loop goes
  // on until all 8 are filled.
  while (got < sizeof value) {
    const ssize_t n = getrandom(p + got, sizeof value - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fputs("failed to get random bytes\n", stderr);
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  return value;
}

std::string securePage(std::string& page, std::string_view basePolicy, std::span<const std::string_view> scriptHashes,
                       const NonceSource& nonce) {
  Policy policy = Policy::parse(basePolicy);
  addSources(policy, "script-src", replaceTokens(page, kScriptNonceToken, nonce), scriptHashes);
  addSources(policy, "style-src", replaceTokens(page, kStyleNonceToken, nonce), {});
  return policy.text();
}

}  // namespace orvelin::content
