#include "fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
  ASSERT_TRUE(server_->waitUntilReady());
}

void Backoffice::TearDown() {
  // Stopping comes first so that run() returns and the join can finish. The checks matter because
  // googletest calls TearDown even when an ASSERT in SetUp gave up halfway.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  api_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  close(fd);
  return -1;
}

Wire sendRaw(int port, const std::string& request) {
  Wire w;
  int fd = connectTo(port);
  if (fd < 0) return w;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before the whole request is in
    sent += size_t(n);
  }
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) w.bytes.append(buf, size_t(n));
  w.closed = n == 0 || (n < 0 && errno == ECONNRESET);
  close(fd);
  return w;
}

static Answer wrap(HttpResult r) {
  Answer a;
  a.status = r.status;
  a.body = json::parse(r.body, nullptr, false);
  // The parse is told not to throw, so bad JSON gives a discarded value; null makes state() and
  // message() return "".
  if (a.body.is_discarded()) a.body = nullptr;
  a.raw = std::move(r);
  return a;
}

Answer Backoffice::get(const std::string& path, const std::string& token) {
  std::vector<std::pair<std::string, std::string>> h;
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return wrap(httpCall("127.0.0.1", port_, "GET", "/api/" + path, "", h));
}

Answer Backoffice::rawPost(const std::string& path, const std::string& body, const std::string& token) {
  std::vector<std::pair<std::string, std::string>> h;
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return wrap(httpCall("127.0.0.1", port_, "POST", "/api/" + path, body, h));
}

Answer Backoffice::post(const std::string& path, const json& body, const std::string& token) {
  return rawPost(path, body.dump(), token);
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
  // The unsigned type keeps UTF-8 bytes from going negative in isalnum and in the table index. '%'
  // is 0x25, so it becomes "%25".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
    else { out += '%'; out += hexd[c >> 4]; out += hexd[c & 15]; }
  }
  return out;
}

}  // namespace orvelin::bo::test
