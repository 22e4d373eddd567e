/*
 * Turns a request path into four candidate keys and answers with the first one the asset table can
 * deliver. answerBrotli() hands out a non-page body as a view of the table's compressed bytes and
 * leaves the rest to answer(), which decompresses, gives pages their nonces and policy, and
 * reports 500 when even the start document cannot be had. The server keeps a reference to its
 * table and stored responses point into the table's data, so neither may outlive it.
 */
#include "content_server.h"

#include <array>
#include <strings.h>

#include "asset_table.h"
#include "content_log.h"
#include "media_type.h"
#include "page_security.h"
#include "text.h"

namespace orvelin::content {

std::string ContentResponse::header(std::string_view name) const {
  // Lengths are compared first, since strncasecmp alone would let a name match the start of a
  // longer header.
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return {};
}

// allowOrigin_ is built from origin_, which is declared before it and so already set; the
// parameter has been moved from by then.
ContentServer::ContentServer(const AssetTable& table, std::string basePolicy, ContentOrigin origin)
    : table_(table), basePolicy_(std::move(basePolicy)), origin_(std::move(origin)), allowOrigin_(origin_.text()) {}

namespace {

// The requested name and the keys tried for it, in order.
struct Lookup {
  std::string name;
  std::array<std::string, 4> candidates;
};

Lookup lookup(std::string_view path) {
  // The query is cut before decoding, so an encoded "?" stays part of the name. "/a/b/?x=1"
  // becomes the name "a/b" with the keys "/a/b", "/a/b.html", "/a/b/index.html" and "/index.html";
  // "/" becomes "index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = toValidUtf8(percentDecode(path));
  std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(decoded.starts_with('/') ? 1 : 0);
  return {name, {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"}};
}

void logMiss(const std::array<std::string, 4>& candidates, std::size_t i) {
  if (debugLogging())
    logDebug("asset `" + candidates[i] + "` not found" +
             (i + 1 < candidates.size() ? "; fallback to " + candidates[i + 1] : std::string()));
}

// Enough of a body for every content signature the media type looks at.
constexpr std::size_t kSniffBytes = 1024;

}  // namespace

bool acceptsBrotli(std::string_view acceptEncoding) {
  bool any = false;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    std::string_view item = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const std::size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    std::string_view params = semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1);
    auto trim = [](std::string_view t) {
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
      return t;
    };
    coding = trim(coding);
    params = trim(params);
    // q=0, q=0.0, q=0.000: not acceptable
    const bool refused = (params.starts_with("q=") || params.starts_with("Q=")) &&
                         params.substr(2).find_first_not_of("0.") == std::string_view::npos;
    if (coding.size() == 2 && strncasecmp(coding.data(), "br", 2) == 0) return !refused;
    // A "*" does not end the search, because a later "br" overrides it: "*, br;q=0" is refused,
    // "gzip, *" is accepted.
    if (coding == "*" && !refused) any = true;
  }
  return any;
}

std::string_view cacheControl(std::string_view path, std::string_view contentType) {
  const bool hashed = path.starts_with("/static/js/") || path.starts_with("/static/css/");
  // a missing hashed name falls back to the start document: that must not stick
  if (hashed && contentType != "text/html") return "public, max-age=31536000, immutable";
  return "no-cache";
}

ContentResponse ContentServer::answerBrotli(const ContentRequest& request) const {
  const Lookup names = lookup(request.path);
  // The last three keys end in ".html", so just the first can leave here as stored; after a miss
  // on it the loop breaks at the second and answer() starts over.
  for (std::size_t i = 0; i < names.candidates.size(); ++i) {
    const std::string& key = names.candidates[i];
    if (key.ends_with(".html")) break;  // pages get their nonces in answer()
    auto body = table_.stored(key, kSniffBytes);
    if (!body) {
      logMiss(names.candidates, i);
      continue;
    }
    ContentResponse response;
    response.headers.emplace_back("Content-Type", std::string(mediaType(body->head, names.name)));
    response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin_);
    response.headers.emplace_back("Content-Encoding", "br");
    response.headers.emplace_back(kNoSniffName, kNoSniffValue);
    response.stored = body->bytes;
    return response;
  }
  return answer(request);
}

ContentResponse ContentServer::answer(const ContentRequest& request) const {
  const Lookup names = lookup(request.path);
  const std::string& name = names.name;
  const auto& candidates = names.candidates;
  std::optional<std::string> body;
  std::string_view resolved;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    body = table_.get(candidates[i]);
    if (body) {
      resolved = candidates[i];
      break;
    }
    logMiss(candidates, i);
  }

  ContentResponse response;
  if (!body) {
    response.status = 500;
    response.body = "asset not found: " + name;
    response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin_);
    response.headers.emplace_back(kNoSniffName, kNoSniffValue);
    logError(response.body);
    return response;
  }

  std::string policy;
  const bool html = resolved.ends_with(".html");
  if (html) {
    *body = toValidUtf8(*body);
    // Looked up by the key that was found, not the requested name: "/about" may have resolved to
    // "/about.html".
    const std::vector<std::string_view> hashes = table_.scriptHashes(resolved);
    policy = securePage(*body, basePolicy_, hashes);
  }
  // Has to run before the body is moved out below. When a missing "/static/js/x.js" falls back to
  // a start document opening with "<!DOCTYPE html>", the body's signature gives "text/html"
  // despite the name, and cacheControl() then answers "no-cache".
  response.headers.emplace_back("Content-Type", std::string(mediaType(*body, name)));
  response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin_);
  if (html) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back(kNoSniffName, kNoSniffValue);
  response.body = std::move(*body);
  return response;
}

}  // namespace orvelin::content
