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
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return {};
}

ContentServer::ContentServer(const AssetTable& table, std::string basePolicy, std::string origin)
    : table_(table), basePolicy_(std::move(basePolicy)), origin_(std::move(origin)) {}

ContentResponse ContentServer::answer(const ContentRequest& request) const {
  std::string_view path = request.path;
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = toValidUtf8(percentDecode(path));
  const std::string name =
      decoded.empty() ? std::string("index.html") : decoded.substr(decoded.starts_with('/') ? 1 : 0);

  const std::array<std::string, 4> candidates = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                                 "/index.html"};
  std::optional<std::string> body;
  std::string_view resolved;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    body = table_.get(candidates[i]);
    if (body) {
      resolved = candidates[i];
      break;
    }
    if (debugLogging())
      logDebug("asset `" + candidates[i] + "` not found" +
               (i + 1 < candidates.size() ? "; fallback to " + candidates[i + 1] : std::string()));
  }

  ContentResponse response;
  if (!body) {
    response.status = 500;
    response.body = "asset not found: " + name;
    response.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    response.headers.emplace_back(kNoSniffName, kNoSniffValue);
    logError(response.body);
    return response;
  }

  std::string policy;
  const bool html = resolved.ends_with(".html");
  if (html) {
    *body = toValidUtf8(*body);
    const std::vector<std::string_view> hashes = table_.scriptHashes(resolved);
    policy = securePage(*body, basePolicy_, hashes);
  }
  response.headers.emplace_back("Content-Type", std::string(mediaType(*body, name)));
  response.headers.emplace_back("Access-Control-Allow-Origin", origin_);
  if (html) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back(kNoSniffName, kNoSniffValue);
  response.body = std::move(*body);
  return response;
}

}  // namespace orvelin::content
