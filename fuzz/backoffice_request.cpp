// The demo back-office's answer to one signed-in request: the first line of
// the input is "METHOD path?query", the rest the request body (the JSON of a
// POST endpoint, or anything else).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "api.h"

using namespace orvelin::bo;

namespace {

constexpr const char* kCaptcha = "K7QP";

void expect(bool ok) {
  if (!ok) std::abort();
}

struct Session {
  std::unique_ptr<Api> api;
  std::string token;
};

// A fresh in-memory shop with the demo account signed in.
void open(Session& s) {
  Options opt;
  opt.db_path = ":memory:";
  opt.captcha_fixed = kCaptcha;
  opt.log_requests = false;
  s.api = std::make_unique<Api>(opt);
  ApiReply cap = s.api->handle({"GET", "login/captcha", {}, "", "", "127.0.0.1"});
  json login = {{"user", "demo"}, {"pwd", opt.demo_password}, {"code", kCaptcha},
                {"key", cap.body["info"]["key"]}, {"mode", "pos"}};
  ApiReply signedIn = s.api->handle({"POST", "login/check", {}, login.dump(), "", "127.0.0.1"});
  expect(signedIn.body["info"].is_string());
  s.token = signedIn.body["info"].get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session session;
  static unsigned runs = 0;
  // Saved documents pile up in the shop; start afresh now and then.
  if (!session.api || ++runs % 20000 == 0) open(session);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = std::min(input.find('\n'), input.size());
  std::string_view line = input.substr(0, eol);
  ApiRequest req;
  req.bearer = session.token;
  req.remote = "127.0.0.1";
  req.body = eol < input.size() ? std::string(input.substr(eol + 1)) : std::string();
  const std::size_t space = line.find(' ');
  req.method = space == std::string_view::npos ? "POST" : std::string(line.substr(0, space));
  if (space != std::string_view::npos) line.remove_prefix(space + 1);
  const std::size_t q = line.find('?');
  req.path = std::string(line.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view query = line.substr(q + 1);
    while (!query.empty()) {
      const std::size_t amp = std::min(query.find('&'), query.size());
      const std::string_view pair = query.substr(0, amp);
      const std::size_t eq = pair.find('=');
      req.query.emplace(std::string(pair.substr(0, eq)),
                        eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
      query.remove_prefix(std::min(amp + 1, query.size()));
    }
  }

  const ApiReply reply = session.api->handle(req);
  // Every answer is an Envelope, and the server can always write it out.
  expect(reply.body.is_object() && reply.body.contains("state"));
  (void)reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
  // A request may sign the demo account out (a new password): sign in again.
  if (reply.status == 401) session.api.reset();
  return 0;
}
