// All Asio/Beast code lives in this one file: it is slow to compile.
#include "server.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <iostream>
#include <memory>
#include <set>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace orvelin::printer {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;

// Each read takes at most this many bytes, so run() can count a growing message against the shared
// limit between pieces instead of after it is complete.
constexpr std::size_t kPiece = 64 * 1024;  // read at a time

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 0x7F, so each byte goes through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Decodes one query value: '+' becomes a space and "%3A" becomes ':'. A '%' without two hex digits
// after it is kept as it stands, so "5%" stays "5%" and std::stoi only sees text it can convert.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns the decoded value of the first pair whose name equals key; names are compared undecoded.
// For "/?a=1&origin=x%2Fy" and "origin" it skips "a=1" and returns "x/y". A missing key, a key
// without '=' and a key with nothing after '=' all give an empty string, so callers cannot tell
// them apart.
std::string queryValue(std::string_view target, std::string_view key) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Accepts connections and runs one session() coroutine for each, which checks the HTTP request and
// then hands over to run() for the message loop. The members other than the log are used without
// locks because serve() runs the io_context on one thread; only the job handler is entered from
// the render_ pool. New code on that pool must therefore not touch sessions_, held_ or the flags.
// listen() starts the accept loop and stop() winds the connections down.
class Server {
 public:
  Server(net::io_context& ioc, const ServerOptions& options, std::ostream& log)
      : ioc_(ioc), options_(options), log_(log), jobs_(options.jobs, log), acceptor_(ioc), render_(4) {
    // Stored in lower case because originAllowed() lowers the incoming origin before looking it
    // up.
    for (const auto& o : options.allowed_origins) allowed_.insert(lower(o));
  }

  // Throws when the address cannot be bound.
  tcp::endpoint listen() {
    // a name such as "localhost" takes its first address
    tcp::resolver resolver(ioc_);
    tcp::endpoint endpoint = resolver
                                 .resolve(options_.address, std::to_string(options_.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service)
                                 .begin()
                                 ->endpoint();
    acceptor_.open(endpoint.protocol());
    // Lets a restarted service bind the port while old connections are still in TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    net::co_spawn(ioc_, acceptLoop(), net::detached);
    // Read back from the socket, because with port 0 the system picks the real port only at bind
    // time.
    return acceptor_.local_endpoint();
  }

  // Jobs log from the render threads too.
  void say(const std::string& line) {
    std::lock_guard lock(jobs_.logMutex());
    log_ << line << std::endl;
  }

  // `drained` runs once the last connection has ended.
  void stop(std::function<void()> drained) {
    // Stored before any socket is closed, because the last session() to finish calls it. With no
    // sessions at all nobody else would, so the end of this method does.
    drained_ = std::move(drained);
    boost::system::error_code ec;
    acceptor_.close(ec);
    // Sessions are not erased here: closing makes their pending operations fail, and each
    // session() then removes itself. Those completions run later from the io_context, so the set
    // does not change during this loop.
    for (const auto& s : sessions_) {
      // A close frame may not overlap a write; mid-write the socket just goes.
      if (s->open && !s->writing)
        s->ws.async_close(websocket::close_code::going_away, [s](beast::error_code) {});
      else
        beast::get_lowest_layer(s->ws).close();
    }
    if (sessions_.empty()) drained_();
  }

 private:
  struct Session {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    bool open = false;
    bool writing = false;
    unsigned messages = 0;  // messages begun
    bool arriving = false;  // the last one begun is still arriving
    bool late = false;      // closed: a message took longer than frame_seconds
  };

  // The bytes of one message, counted in held_ while it arrives and renders.
  class Held {
   public:
    Held(std::size_t& total, std::size_t cap) : total_(total), cap_(cap) {}
    Held(const Held&) = delete;
    ~Held() { total_ -= mine_; }
    // Takes the new total size of the message, not an increment, and charges only the difference:
    // growing from 64 KiB to 100 KiB adds 36 KiB. On refusal nothing is charged and the earlier
    // share stays reserved until destruction.
    bool growTo(std::size_t size) {
      if (size <= mine_) return true;
      if (total_ + (size - mine_) > cap_) return false;
      total_ += size - mine_;
      mine_ = size;
      return true;
    }

   private:
    std::size_t& total_;
    std::size_t cap_;
    std::size_t mine_ = 0;
  };

  net::awaitable<void> acceptLoop() {
    while (acceptor_.is_open()) {
      // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
      // the pause happens after it.
      bool failed = false;
      try {
        tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
        if (sessions_.size() < kMaxConnections) {
          net::co_spawn(ioc_, session(std::move(socket)), net::detached);
        } else {
          // Logged once each time the limit is reached. session() clears the flag when a place
          // becomes free, so a burst of refused clients does not fill the log.
          if (!at_limit_) say("connection limit reached (" + std::to_string(kMaxConnections) + "): refusing more");
          at_limit_ = true;
          net::co_spawn(ioc_, turnAway(std::move(socket)), net::detached);
        }
      } catch (const boost::system::system_error& e) {
        // stop() closes the acceptor, which makes the pending accept fail; that is the normal way
        // out of this loop and is not logged.
        if (!acceptor_.is_open()) break;
        say("accept failed: " + e.code().message());
        failed = true;
      }
      if (failed) {
        // out of descriptors and the like: give open connections a moment to end
        net::steady_timer pause(ioc_, std::chrono::milliseconds(200));
        co_await pause.async_wait(use_awaitable);
      }
    }
  }

  static net::awaitable<void> turnAway(tcp::socket socket) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    beast::error_code ec;
    // Write errors land in ec instead of being thrown, since a client that has already gone needs
    // no further handling.
    co_await net::async_write(socket, net::buffer(kBusy), net::redirect_error(use_awaitable, ec));
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  bool originAllowed(std::string_view origin) const {
    // Browsers always send Origin; any web page could otherwise drive the printer.
    // Programs that send none are local processes and pass.
    return origin.empty() || allowed_.contains("*") || allowed_.contains(lower(origin));
  }

  // Answers in plain HTTP on the layer below the WebSocket stream, because the upgrade has not
  // taken place. Only the sending side is shut down afterwards, so the peer can still read the
  // whole response. A failed write throws to the handler in session().
  net::awaitable<void> refuse(websocket::stream<beast::tcp_stream>& ws, http::status status,
                              unsigned version, std::string text) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::server, "orvelin-printer");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(false);
    res.body() = std::move(text) + "\n";
    res.prepare_payload();
    co_await http::async_write(ws.next_layer(), res, use_awaitable);
    beast::error_code ec;
    ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // Owns a connection from the first byte to the last. The request head must arrive within 30
  // seconds and fit in 16 KiB; then the connection is refused or passed to run(), which leaves by
  // an exception when the socket closes. The erase at the end must be reached on either path,
  // since the connection count and the shutdown callback both depend on it.
  net::awaitable<void> session(tcp::socket socket) {
    auto s = std::make_shared<Session>(std::move(socket));
    sessions_.insert(s);
    std::string peer;
    try {
      // Throws if the peer has already disconnected, so it sits inside the try; peer is declared
      // outside because the handler logs it.
      peer = beast::get_lowest_layer(s->ws).socket().remote_endpoint().address().to_string();
      beast::flat_buffer buffer;
      http::request_parser<http::empty_body> parser;
      parser.header_limit(16 * 1024);
      beast::get_lowest_layer(s->ws).expires_after(std::chrono::seconds(30));
      co_await http::async_read(s->ws.next_layer(), buffer, parser, use_awaitable);
      http::request<http::empty_body> req = parser.release();
      std::string origin(req[http::field::origin]);
      if (!websocket::is_upgrade(req)) {
        co_await refuse(s->ws, http::status::upgrade_required, req.version(),
                        "orvelin-printer: WebSocket only");
      } else if (!originAllowed(origin)) {
        say("refused connection from " + peer + ": origin " + origin + " is not allowed");
        co_await refuse(s->ws, http::status::forbidden, req.version(),
                        "origin not allowed: " + origin);
      } else {
        // The Origin header decides whether the connection is allowed; the "origin" query value
        // plays no part in that and is only handed on to the job handler.
        co_await run(*s, req, queryValue({req.target().data(), req.target().size()}, "origin"), peer);
      }
    } catch (const boost::system::system_error& e) {
      if (e.code() == websocket::error::message_too_big)
        say("closed connection from " + peer + ": frame larger than " + std::to_string(options_.max_frame) +
            " bytes");
      else if (s->late)
        say("closed connection from " + peer + ": a message was not complete within " +
            std::to_string(options_.frame_seconds) + " s");
      else if (e.code() != websocket::error::closed && e.code() != net::error::operation_aborted &&
               e.code() != net::error::eof && e.code() != net::error::connection_reset &&
               e.code() != beast::error::timeout)
        say("connection from " + peer + " ended: " + e.code().message());
    }
    sessions_.erase(s);
    if (sessions_.size() < kMaxConnections) at_limit_ = false;
    if (sessions_.empty() && drained_) drained_();
  }

  net::awaitable<void> run(Session& s, const http::request<http::empty_body>& req,
                           std::string query_origin, const std::string& peer) {
    // The WebSocket stream brings its own timeouts; the 30-second timer set for the request head
    // would otherwise still run and cut the connection.
    beast::get_lowest_layer(s.ws).expires_never();
    // The terminal keeps its socket open between jobs: ping it rather than drop it when idle.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    s.ws.set_option(timeouts);
    s.ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "orvelin-printer"); }));
    // A message over this size makes the read fail with message_too_big, which session() logs by
    // name.
    s.ws.read_message_max(options_.max_frame);
    co_await s.ws.async_accept(req, use_awaitable);
    s.open = true;
    // One message at a time: the next is read once this one is answered.
    for (;;) {
      beast::flat_buffer buffer;
      // Created anew for each message and destroyed after its replies are written, so the
      // reservation covers arrival, rendering and answering. With the default sizes the cap is 8 ×
      // 8 MiB = 64 MiB across all connections.
      Held held(held_, kHeldFrames * options_.max_frame);
      co_await s.ws.async_read_some(buffer, kPiece, use_awaitable);  // as long as the terminal likes
      // Begun: the rest must follow within frame_seconds.
      s.arriving = true;
      net::steady_timer deadline(ioc_, std::chrono::seconds(options_.frame_seconds));
      // cancel() cannot recall a handler that is already queued, so the handler also checks that a
      // message is still arriving and that it is the one it was started for. If message 3 finished
      // and message 4 has begun, the handler of message 3 does nothing.
      deadline.async_wait([&s, message = ++s.messages](beast::error_code ec) {
        if (ec || !s.arriving || s.messages != message) return;
        s.late = true;
        beast::get_lowest_layer(s.ws).close();
      });
      for (;;) {
        if (!held.growTo(buffer.size())) {
          say("closed connection from " + peer + ": messages held at once would pass " +
              std::to_string(kHeldFrames * options_.max_frame) + " bytes");
          beast::get_lowest_layer(s.ws).close();
          co_return;
        }
        if (s.ws.is_message_done()) break;
        co_await s.ws.async_read_some(buffer, kPiece, use_awaitable);
      }
      s.arriving = false;
      deadline.cancel();
      // This is the answer to a binary message; a text message replaces it with the job handler's
      // replies.
      std::vector<std::string> replies{
          R"j({"state":"error","message":"只接受文本帧 (binary frames are not accepted)"})j"};
      if (s.ws.got_text()) {
        // A big job renders on a pool thread, so other connections keep being served.
        std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
        // The lambda may capture by reference because this coroutine stays suspended, with buffer
        // and query_origin alive, until the pool is done. It then resumes on the io_context, so
        // the writes below do not run on a render thread.
        replies = co_await net::co_spawn(
            render_,
            [&]() -> net::awaitable<std::vector<std::string>> { co_return jobs_.handle(frame, query_origin); },
            use_awaitable);
      }
      s.ws.text(true);
      for (const auto& reply : replies) {
        // Tells stop() that a write is under way, in which case it closes the socket instead of
        // sending a close frame.
        s.writing = true;
        co_await s.ws.async_write(net::buffer(reply), use_awaitable);
        s.writing = false;
      }
    }
  }

  net::io_context& ioc_;
  const ServerOptions& options_;
  std::ostream& log_;
  JobHandler jobs_;
  tcp::acceptor acceptor_;
  std::set<std::string> allowed_;
  std::set<std::shared_ptr<Session>> sessions_;
  bool at_limit_ = false;   // the connection limit was reached and logged
  std::size_t held_ = 0;    // bytes of messages arriving or rendering, all connections
  std::function<void()> drained_;
  net::thread_pool render_;  // last: joined before the members the jobs use go
};

}  // namespace

// Returns 1 when the address cannot be bound and 0 after a shutdown by signal. ioc is declared
// before server and so destroyed after it, which the acceptor and sockets need.
int serve(const ServerOptions& options, std::ostream& log) {
  net::io_context ioc(1);
  Server server(ioc, options, log);
  tcp::endpoint endpoint;
  try {
    endpoint = server.listen();
  } catch (const std::exception& e) {
    std::cerr << "orvelin-printer: cannot listen on " << options.address << ":" << options.port
              << ": " << e.what() << std::endl;
    return 1;
  }
  net::signal_set signals(ioc, SIGINT, SIGTERM);
  net::steady_timer deadline(ioc);
  signals.async_wait([&](beast::error_code ec, int sig) {
    if (ec) return;
    server.say("stopping (signal " + std::to_string(sig) + ")");
    // Peers that never answer the close frame do not hold the exit up.
    deadline.expires_after(std::chrono::seconds(2));
    // Ignores the error code on purpose: the handler runs when two seconds have passed and also
    // when the drained callback cancels the timer, and both must end ioc.run(). The wait has to be
    // started before server.stop(), which may call that callback at once.
    deadline.async_wait([&](beast::error_code) { ioc.stop(); });
    server.stop([&] { deadline.cancel(); });
  });
  std::string host = endpoint.address().to_string();
  // An IPv6 address needs brackets in a URL, or its colons would run into the port.
  if (endpoint.address().is_v6()) host = "[" + host + "]";
  log << "receipts go to " << std::filesystem::absolute(options.jobs.out_dir).string() << std::endl;
  log << "listening on ws://" << host << ":" << endpoint.port() << std::endl;
  ioc.run();
  return 0;
}

}  // namespace orvelin::printer
