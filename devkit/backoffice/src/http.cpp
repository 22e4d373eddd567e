// The one translation unit that includes cpp-httplib (it is slow to compile).
#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "picture.h"

namespace orvelin::bo {

struct EmbeddedFile { std::string_view name; std::string_view data; };
extern const EmbeddedFile kEmbeddedPages[];

namespace {

constexpr int kListenBacklog = 1024;

std::string_view embedded(std::string_view name) {
  for (const EmbeddedFile* f = kEmbeddedPages; !f->name.empty(); ++f)
    if (f->name == name) return f->data;
  return {};
}

std::string bearer_of(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() < 7) return "";
  std::string scheme = h.substr(0, 7);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme != "bearer ") return "";
  std::string token = h.substr(7);
  while (!token.empty() && token.front() == ' ') token.erase(token.begin());
  return token;
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // texts from requests may hold broken UTF-8; never let that end the answer
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

struct HttpServer::Impl {
  Api& api;
  Options opt;
  httplib::Server svr;
  std::string logo = logo_png();
  Impl(Api& a, const Options& o) : api(a), opt(o) {}

  bool allowed(const std::string& origin) const {
    return !origin.empty() && std::find(opt.origins.begin(), opt.origins.end(), origin) != opt.origins.end();
  }

  int listen_fd = -1;

  void routes() {
    svr.set_payload_max_length(2 * 1024 * 1024);
    // The default pool is small for a server that a whole test suite talks to at once;
    // requests queue for a worker rather than for a place in the listen backlog.
    unsigned workers = std::clamp(4 * std::thread::hardware_concurrency(), 16u, 64u);
    svr.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    svr.set_tcp_nodelay(true);  // answers go out in more than one write
    svr.set_socket_options([this](socket_t fd) {
      httplib::default_socket_options(fd);
      listen_fd = fd;
    });
    svr.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::string origin = req.get_header_value("Origin");
      if (allowed(origin)) {
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Access-Control-Allow-Credentials", "true");
      }
      res.set_header("Vary", "Origin");
    });
    svr.Options(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!allowed(req.get_header_value("Origin"))) {
        res.status = 403;
        return;
      }
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
      res.set_header("Access-Control-Max-Age", "600");
    });
    auto api_handler = [this](const httplib::Request& req, httplib::Response& res) {
      ApiRequest r;
      r.method = req.method;
      r.path = req.matches[1];
      for (const auto& [k, v] : req.params) r.query.emplace(k, v);
      r.body = req.body;
      r.bearer = bearer_of(req);
      r.remote = req.remote_addr;
      ApiReply reply = api.handle(r);
      send_json(res, reply.status, reply.body);
    };
    svr.Get(R"(/api/(.*))", api_handler);
    svr.Post(R"(/api/(.*))", api_handler);
    auto page = [](const char* name, const char* type) {
      return [name, type](const httplib::Request&, httplib::Response& res) {
        auto data = embedded(name);
        res.set_content(data.data(), data.size(), type);
        res.set_header("X-Content-Type-Options", "nosniff");
      };
    };
    svr.Get("/", page("index.html", "text/html; charset=utf-8"));
    svr.Get("/index.html", page("index.html", "text/html; charset=utf-8"));
    svr.Get("/portal/pos.php", page("pos.html", "text/html; charset=utf-8"));
    svr.Get("/storage/oem/white.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(logo, "image/png");
      res.set_header("Cache-Control", "max-age=3600");
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      std::cerr << "error: " << what << std::endl;
      send_json(res, 500, envelope("error", "服务器内部错误"));
    });
    svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path.rfind("/api/", 0) == 0 && res.body.empty()) send_json(res, res.status, envelope("error", "请求无法处理"));
    });
    if (opt.log_requests)
      svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::cerr << req.method << " " << req.path << " " << res.status << std::endl;
      });
  }
};

HttpServer::HttpServer(Api& api, const Options& opt) : impl_(std::make_unique<Impl>(api, opt)) { impl_->routes(); }
HttpServer::~HttpServer() = default;

int HttpServer::bind() {
  int port = impl_->opt.port == 0 ? impl_->svr.bind_to_any_port(impl_->opt.host)
             : impl_->svr.bind_to_port(impl_->opt.host, impl_->opt.port) ? impl_->opt.port
                                                                         : -1;
  // The library listens with a backlog of 5, which resets connections under load;
  // listening again on the same socket raises it.
  if (port > 0 && impl_->listen_fd >= 0) ::listen(impl_->listen_fd, kListenBacklog);
  return port;
}
bool HttpServer::run() { return impl_->svr.listen_after_bind(); }
void HttpServer::stop() { impl_->svr.stop(); }
bool HttpServer::wait_until_ready(int timeout_ms) const {
  for (int waited = 0; !impl_->svr.is_running(); ++waited) {
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string HttpResult::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return v;
  }
  return "";
}

HttpResult http_call(const std::string& host, int port, const std::string& method, const std::string& path,
                     const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Client cli(host, port);
  cli.set_connection_timeout(5);
  cli.set_read_timeout(30);
  httplib::Headers h;
  std::string type = "application/json";
  for (const auto& [k, v] : headers) {
    if (k == "Content-Type") type = v;
    else h.emplace(k, v);
  }
  httplib::Result r = method == "GET"       ? cli.Get(path, h)
                      : method == "OPTIONS" ? cli.Options(path, h)
                                            : cli.Post(path, h, body, type);
  HttpResult out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  for (const auto& [k, v] : r->headers) out.headers.emplace(k, v);
  return out;
}

}  // namespace orvelin::bo
