// The one translation unit that includes cpp-httplib (it is slow to compile).
#include "http.h"

#include <httplib.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>

#include "picture.h"

namespace orvelin::bo {

struct EmbeddedFile { std::string_view name; std::string_view data; };
extern const EmbeddedFile kEmbeddedPages[];

namespace {

constexpr int kListenBacklog = 1024;
// A request body, as sent (chunked) or unpacked (gzip, deflate), at the most;
// a request line and headers.
constexpr size_t kMaxBody = 2 * 1024 * 1024, kMaxHead = 64 * 1024;
// Workers kept, and the most there may be: a stalled or slow request holds its
// worker, so more start while every one is busy and end after a quiet spell.
const unsigned kCoreWorkers = std::clamp(4 * std::thread::hardware_concurrency(), 16u, 64u);
constexpr unsigned kMaxWorkers = 256;
constexpr auto kWorkerQuiet = std::chrono::seconds(30);

std::string_view embedded(std::string_view name) {
  for (const EmbeddedFile* f = kEmbeddedPages; !f->name.empty(); ++f)
    if (f->name == name) return f->data;
  return {};
}

std::string bearerOf(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() < 7) return "";
  std::string scheme = h.substr(0, 7);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme != "bearer ") return "";
  std::string token = h.substr(7);
  while (!token.empty() && token.front() == ' ') token.erase(token.begin());
  return token;
}

// One client connection as the HTTP library reads and writes it; it lives as
// long as the connection, so bytes read ahead of a kept-alive request stay.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, int read_timeout_ms, int write_timeout_ms)
      : fd_(fd), read_ms_(read_timeout_ms), write_ms_(write_timeout_ms) {}

  bool is_readable() const override { return off_ < len_ || ready(POLLIN, readWait()); }
  bool is_writable() const override { return !dropped_ && ready(POLLOUT, write_ms_); }
  ssize_t read(char* ptr, size_t size) override {
    if (off_ == len_) {
      // past the deadline even when more keeps coming
      if (std::chrono::steady_clock::now() >= deadline_ || !ready(POLLIN, readWait())) {
        timed_out_ = std::chrono::steady_clock::now() >= deadline_;
        return -1;
      }
      if (size >= buf_.size()) return head_ ? -1 : receive(ptr, size);  // a body
      ssize_t n = receive(buf_.data(), buf_.size());
      if (n <= 0) return n;
      off_ = 0;
      len_ = size_t(n);
    }
    size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return head(ptr, n) ? ssize_t(n) : -1;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL); while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Waits for the next request up to timeout_ms; false when none comes or `stop` says so.
  bool nextRequest(int timeout_ms, const std::function<bool()>& stop) const {
    for (int waited = 0; off_ == len_; waited += 100) {
      if (stop() || waited >= timeout_ms) return false;
      if (ready(POLLIN, std::min(100, timeout_ms - waited))) return true;
    }
    return true;
  }
  // The request now beginning must have been read whole within `ms`: a client
  // that sends a header line now and then would otherwise hold its worker.
  void beginRequest(int64_t ms) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    head_ = true;
    head_bytes_ = 0;
    last_four_ = 0;
  }
  // The answer to the request being handled never goes out: not a byte of it.
  void drop() { dropped_ = true; }
  bool dropped() const { return dropped_; }
  // No further request is read on this connection; what is still coming of
  // this one is read and dropped before it closes, so that the client gets to
  // read the answer (closing with unread bytes would reset the connection).
  void finish() { finished_ = true; }
  void drain() {
    ::shutdown(fd_, SHUT_WR);
    char sink[16384];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (size_t total = 0; total < 8 * kMaxBody && std::chrono::steady_clock::now() < until;) {
      if (!ready(POLLIN, 100)) continue;
      ssize_t n = receive(sink, sizeof sink);
      if (n <= 0) break;
      total += size_t(n);
    }
  }
  bool finished() const { return finished_ || dropped_ || timed_out_; }
  bool cutShort() const { return finished_; }

 private:
  // Follows the request's head to its blank line; false once it passes kMaxHead
  // (the library takes any number of header lines).
  bool head(const char* data, size_t n) {
    for (size_t i = 0; i < n && head_; ++i) {
      last_four_ = (last_four_ << 8) | uint8_t(data[i]);
      head_ = last_four_ != 0x0D0A0D0A;
      if (++head_bytes_ > kMaxHead) return false;
    }
    return true;
  }
  int readWait() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return int(std::clamp<int64_t>(left.count(), 0, read_ms_));
  }
  bool ready(short events, int timeout_ms) const {
    pollfd p{fd_, events, 0};
    int r;
    do r = ::poll(&p, 1, timeout_ms); while (r < 0 && errno == EINTR);
    return r > 0;
  }
  ssize_t receive(char* ptr, size_t size) {
    ssize_t n;
    do n = ::recv(fd_, ptr, size, 0); while (n < 0 && errno == EINTR);
    return n;
  }
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(serv);
    }
  }

  int fd_;
  int read_ms_, write_ms_;
  std::array<char, 4096> buf_{};
  size_t off_ = 0, len_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool dropped_ = false, finished_ = false, timed_out_ = false;
  bool head_ = true;
  size_t head_bytes_ = 0;
  uint32_t last_four_ = 0;
};

// The connection this worker thread is serving (handlers run on that thread).
thread_local Connection* t_connection = nullptr;

// The library's server with our own connection loop, so that a handler can keep
// its answer from going out at all.
class Listener final : public httplib::Server {
 public:
  int64_t request_ms = 10000;

 private:
  bool process_and_close_socket(socket_t sock) override {
    Connection conn(sock, int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                    int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    t_connection = &conn;
    bool ok = true;
    auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!conn.nextRequest(int(keep_alive_timeout_sec_ * 1000), stopping)) break;
      conn.beginRequest(request_ms);
      bool closed = false;
      // Range is ignored: "bytes=0-,0-,..." would repeat a whole answer once per range
      ok = process_request(conn, left == 1, closed, [](httplib::Request& req) { req.ranges.clear(); });
      if (!ok || closed || conn.finished()) break;
    }
    t_connection = nullptr;
    if (conn.cutShort()) conn.drain();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// Connection workers: kCoreWorkers stay; more start while every worker is busy,
// up to kMaxWorkers, and end after kWorkerQuiet without work.
class WorkerPool final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < kMaxWorkers) start();
    work_.notify_one();
  }
  void shutdown() override {
    std::map<std::thread::id, std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      threads.swap(threads_);
    }
    work_.notify_all();
    for (auto& [id, t] : threads) t.join();
  }

 private:
  void start() {  // mu_ held
    for (auto id : finished_) {  // each has left its loop: the join is immediate
      threads_[id].join();
      threads_.erase(id);
    }
    finished_.clear();
    std::thread t([this] { run(); });
    auto id = t.get_id();
    threads_.emplace(id, std::move(t));
  }
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      work_.wait_for(lock, kWorkerQuiet, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) {
        if (stopping_) return;
        if (threads_.size() - finished_.size() > kCoreWorkers) break;
        continue;
      }
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
    finished_.push_back(std::this_thread::get_id());
  }

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // texts from requests may hold broken UTF-8; never let that end the answer
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

struct HttpServer::Impl {
  Api& api;
  Options opt;
  Listener svr;
  std::string logo = logoPng();
  Impl(Api& a, const Options& o) : api(a), opt(o) {}

  bool allowed(const std::string& origin) const {
    return !origin.empty() && std::find(opt.origins.begin(), opt.origins.end(), origin) != opt.origins.end();
  }

  int listen_fd = -1;

  void routes() {
    svr.set_payload_max_length(kMaxBody);
    svr.request_ms = opt.request_timeout_ms;
    // The default pool is small for a server that a whole test suite talks to at once;
    // requests queue for a worker rather than for a place in the listen backlog.
    svr.new_task_queue = [] { return new WorkerPool; };
    // Connections stay alive with --drop too, as a real back-office keeps them:
    // a dropped answer may then be lost on a connection that carried others.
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
    auto answer = [this](const httplib::Request& req, std::string body, httplib::Response& res) {
      ApiRequest r;
      r.method = req.method;
      r.path = req.matches[1];
      for (const auto& [k, v] : req.params) r.query.emplace(k, v);
      r.body = std::move(body);
      r.bearer = bearerOf(req);
      r.remote = req.remote_addr;
      ApiReply reply = api.handle(r);
      if (opt.drop.count(r.path) && t_connection) {
        t_connection->drop();
        return;
      }
      sendJson(res, reply.status, reply.body);
    };
    svr.Get(R"(/api/(.*))", [answer](const httplib::Request& req, httplib::Response& res) { answer(req, "", res); });
    // The body is read here rather than by the library, so that what a chunked or
    // compressed body comes to counts against kMaxBody as it arrives.
    svr.Post(R"(/api/(.*))", [answer](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& read) {
      std::string body;
      bool too_big = false;
      bool whole = read([&](const char* data, size_t size) {
        too_big = body.size() + size > kMaxBody;
        if (!too_big) body.append(data, size);
        return !too_big;
      });
      if (!whole) {
        // the rest of the body is still on its way: no further request on this connection
        if (t_connection) t_connection->finish();
        res.set_header("Connection", "close");
        if (too_big || res.status == 413) sendJson(res, 413, envelope("error", "请求数据过大"));
        else sendJson(res, 400, envelope("error", "请求数据不完整"));
        return;
      }
      answer(req, std::move(body), res);
    });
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
      sendJson(res, 500, envelope("error", "服务器内部错误"));
    });
    svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path.rfind("/api/", 0) == 0 && res.body.empty()) sendJson(res, res.status, envelope("error", "请求无法处理"));
    });
    if (opt.log_requests)
      svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::cerr << req.method << " " << req.path << " "
                  << (t_connection && t_connection->dropped() ? "dropped" : std::to_string(res.status)) << std::endl;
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
void HttpServer::stop() {
  impl_->api.release();
  impl_->svr.stop();
}
bool HttpServer::waitUntilReady(int timeout_ms) const {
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

HttpResult httpCall(const std::string& host, int port, const std::string& method, const std::string& path,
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
