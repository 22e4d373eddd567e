// The HTTP side: the API under /api/, CORS, and the server's own pages.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api.h"

namespace orvelin::bo {

class HttpServer {
 public:
  HttpServer(Api& api, const Options& opt);
  ~HttpServer();
  int bind();  // the port bound, or -1
  bool run();  // serves until stop()
  void stop();
  bool waitUntilReady(int timeout_ms = 10000) const;  // false when it did not start in time

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain loopback HTTP client, for tests and tools.
struct HttpResult {
  int status = 0;  // 0: no answer
  std::string body;
  std::multimap<std::string, std::string> headers;
  std::string header(const std::string& name) const;
};
HttpResult httpCall(const std::string& host, int port, const std::string& method, const std::string& path,
                     const std::string& body = "", const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace orvelin::bo
