#include "fixture.h"

#include <cstdlib>
#include <filesystem>

namespace orvelin::bo::test {

void Backoffice::SetUp() {
  char tmpl[] = "/tmp/orvelin-bo-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  opt_.port = 0;
  opt_.db_path = dir_ + "/bo.sqlite";
  opt_.captcha_fixed = kCaptcha;
  opt_.origins.push_back(kToolOrigin);
  opt_.log_requests = false;
  configure(opt_);
  api_ = std::make_unique<Api>(opt_);
  server_ = std::make_unique<HttpServer>(*api_, opt_);
  port_ = server_->bind();
  ASSERT_GT(port_, 0);
  thread_ = std::thread([this] { server_->run(); });
  ASSERT_TRUE(server_->wait_until_ready());
}

void Backoffice::TearDown() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  api_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

static Answer wrap(HttpResult r) {
  Answer a;
  a.status = r.status;
  a.body = json::parse(r.body, nullptr, false);
  if (a.body.is_discarded()) a.body = nullptr;
  a.raw = std::move(r);
  return a;
}

Answer Backoffice::get(const std::string& path, const std::string& token) {
  std::vector<std::pair<std::string, std::string>> h;
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return wrap(http_call("127.0.0.1", port_, "GET", "/api/" + path, "", h));
}

Answer Backoffice::raw_post(const std::string& path, const std::string& body, const std::string& token) {
  std::vector<std::pair<std::string, std::string>> h;
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return wrap(http_call("127.0.0.1", port_, "POST", "/api/" + path, body, h));
}

Answer Backoffice::post(const std::string& path, const json& body, const std::string& token) {
  return raw_post(path, body.dump(), token);
}

std::string Backoffice::login(const std::string& user, const std::string& pwd) {
  Answer cap = get("login/captcha");
  EXPECT_EQ(cap.state(), "success");
  Answer a = post("login/check", {{"user", user}, {"pwd", pwd}, {"code", kCaptcha},
                                  {"key", cap.info()["key"]}, {"mode", "pos"}});
  EXPECT_EQ(a.state(), "success") << a.message();
  return a.body.is_object() && a.info().is_string() ? a.info().get<std::string>() : "";
}

std::string Backoffice::enc(const std::string& s) {
  static const char* hexd = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
    else { out += '%'; out += hexd[c >> 4]; out += hexd[c & 15]; }
  }
  return out;
}

}  // namespace orvelin::bo::test
