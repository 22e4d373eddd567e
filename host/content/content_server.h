#pragma once
// Answers every request of the web view for the content origin from the
// compiled-in AssetTable. No GTK here: this is unit-tested without a display.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelin::content {

class AssetTable;

// The fixed content origin. Local storage belongs to it: never change it.
inline constexpr std::string_view kOriginHost = "orvelin.localhost";
inline constexpr unsigned short kOriginPort = 47815;
inline constexpr std::string_view kOrigin = "http://orvelin.localhost:47815";

// An origin the content is served on: the fixed one, or the same host on
// another port (the headless tool, the tests). Whoever serves the content
// takes it from its ContentServer.
struct ContentOrigin {
  std::string host = std::string(kOriginHost);
  unsigned short port = kOriginPort;
  // "host:port", the Host header of the origin's requests
  std::string authority() const { return host + ":" + std::to_string(port); }
  std::string text() const { return "http://" + authority(); }
};

// Sent with every answer for the content origin, refusals included: a body
// is only ever taken for its declared type.
inline constexpr std::string_view kNoSniffName = "X-Content-Type-Options";
inline constexpr std::string_view kNoSniffValue = "nosniff";

struct ContentRequest {
  std::string method = "GET";
  std::string path;  // path part of the request address, still percent-encoded
};

struct ContentResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set instead of body when the body goes out as the table stores it
  // (Brotli, named by Content-Encoding); points into the AssetTable.
  std::span<const unsigned char> stored;
  std::string header(std::string_view name) const;  // "" when absent
};

// Whether an Accept-Encoding value admits "br" (listed, or "*", without q=0).
bool acceptsBrotli(std::string_view acceptEncoding);

// Cache-Control of a 200 answer to `path`: file names under /static/js and
// /static/css carry their content hash, so those never change; everything
// else (the start document and its fallbacks, fixed picture names) is checked
// again on every use.
std::string_view cacheControl(std::string_view path, std::string_view contentType);

class ContentServer {
 public:
  ContentServer(const AssetTable& table, std::string basePolicy, ContentOrigin origin = {});
  const ContentOrigin& origin() const { return origin_; }
  ContentResponse answer(const ContentRequest& request) const;
  // The same answer for a client that accepts Brotli: an asset that is not a
  // page goes out as stored (`stored`, Content-Encoding "br"), neither
  // decompressed nor copied. Pages and failures are answered by answer().
  ContentResponse answerBrotli(const ContentRequest& request) const;

 private:
  const AssetTable& table_;
  std::string basePolicy_;
  ContentOrigin origin_;
  std::string allowOrigin_;  // origin_.text(), sent with every answer
};

}  // namespace orvelin::content
