// A back-office on a free loopback port with a fresh database, per test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "http.h"

namespace orvelin::bo::test {

inline constexpr const char* kCaptcha = "K7QP";
inline constexpr const char* kToolOrigin = "http://127.0.0.1:5173";

struct Answer {
  int status = 0;
  json body;  // the Envelope, or null when the body is not JSON
  HttpResult raw;
  std::string state() const { return body.is_object() ? body.value("state", "") : ""; }
  std::string message() const { return body.is_object() ? body.value("message", "") : ""; }
  const json& info() const { return body.at("info"); }
};

// What a server sent on one connection until it closed it.
struct Wire {
  std::string bytes;
  bool closed = false;  // the server closed the connection (rather than the wait running out)
};
// A loopback connection to `port` with a 20 s receive timeout, or -1.
int connectTo(int port);
// Sends `request` on a fresh connection and reads until the server closes it.
Wire sendRaw(int port, const std::string& request);

class Backoffice : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual void configure(Options&) {}

  Answer get(const std::string& path_and_query, const std::string& token = "");
  Answer post(const std::string& path, const json& body, const std::string& token = "");
  Answer rawPost(const std::string& path, const std::string& body, const std::string& token = "");
  std::string login(const std::string& user = "demo", const std::string& pwd = "demo123");
  std::string token() { if (token_.empty()) token_ = login(); return token_; }
  static std::string enc(const std::string& s);  // URL component

  Options opt_;
  std::string dir_;
  int port_ = 0;
  std::unique_ptr<Api> api_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::string token_;
};

}  // namespace orvelin::bo::test
