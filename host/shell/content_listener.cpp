#include "content_listener.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <linux/tcp.h>  // tcp_info with tcpi_bytes_received
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>

#include "content_server.h"
#include "document_gate.h"

namespace orvelin::shell {

// One accepted connection, as far as the limits need to know it. libsoup owns
// the stream; the entry goes when the stream does.
struct Connection {
  GSocketConnection* stream;
  GSocket* socket;   // the stream's
  std::string peer;  // "address:port", as libsoup's messages name the client
  bool answering = false;  // the request was read; its answer is under way
  gint64 since;            // start of the present wait or answer (monotonic, µs)
  gint64 firstByte = 0;    // waiting: when bytes of a request were first seen
  guint64 received = 0;    // bytes received before the present wait
  guint64 receivedWhenAnswered = 0;  // bytes received when the last answer was written
  unsigned requests = 0;
  bool closing = false;
  gint64 runSince = 0;     // answering: start of the run of pipelined answers
  unsigned queued = 0;     // pipelined requests answered in the present run
  guint64 acked = 0;       // answering: bytes the client had acknowledged when last looked at
  gint64 moved = 0;        // when acked was last seen to change
};

struct ContentListener::Impl {
  const content::ContentServer& server;
  std::string hostHeader;
  Limits limits;
  SoupServer* soup = nullptr;
  GMainContext* context = g_main_context_get_thread_default();  // libsoup's too
  std::vector<GSocket*> listening;     // one per bound address
  std::vector<GSource*> acceptSources; // one per listening socket while accepting
  DocumentTokens* tokens = nullptr;
  bool addressTaken = false;
  GSource* resumeSource = nullptr;  // accepting again after a pause
  GSource* tickSource = nullptr;    // checks the time limits while connections are open
  bool waitingForRoom = false;      // accepting again when a connection is gone
  std::list<Connection> connections;  // oldest first

  Impl(const content::ContentServer& s, Limits l) : server(s), hostHeader(s.origin().authority()), limits(l) {}

  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data);
  static gboolean acceptReady(GSocket* socket, GIOCondition, gpointer data);
  static gboolean resume(gpointer data);
  static gboolean tick(gpointer data);
  static void requestStarted(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void requestRead(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void requestFinished(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void gone(gpointer data, GObject* stream);

  bool keepAliveListener(GError** error);
  void startAccepting();
  void stopAccepting(GSource* current);
  void pause(guint ms);
  void resumeNow();
  void adopt(GSocket* client);
  Connection* find(SoupServerMessage* msg);
  bool idle(const Connection& c) const;
  bool expired(Connection& c, gint64 now) const;
  gint64 stalled(Connection& c, gint64 now) const;
  void close(Connection& c);
  bool makeRoom();
  std::size_t open() const;
};

namespace {

void refuse(SoupServerMessage* msg, guint status, const char* reason) {
  soup_server_message_set_status(msg, status, reason);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, reason, std::strlen(reason));
}

// Hands the body to libsoup without copying it.
void setBody(SoupServerMessage* msg, std::string&& body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  g_bytes_unref(bytes);
}

// A request with two Host headers may be read as one host here and as another
// by whoever sent or forwarded it.
int hostHeaders(SoupMessageHeaders* headers) {
  int count = 0;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value))
    if (g_ascii_strcasecmp(name, "Host") == 0) ++count;
  return count;
}

}  // namespace

void ContentListener::Impl::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  Impl& self = *static_cast<Impl*>(data);

  // DNS-rebinding guard: another name that resolves to this machine is not the content origin.
  SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(msg);
  if (hostHeaders(requestHeaders) > 1) {
    refuse(msg, SOUP_STATUS_BAD_REQUEST, "Bad Request");
    return;
  }
  const char* host = soup_message_headers_get_one(requestHeaders, "Host");
  if (!host || g_ascii_strcasecmp(host, self.hostHeader.c_str()) != 0) {
    refuse(msg, SOUP_STATUS_MISDIRECTED_REQUEST, "Misdirected Request");
    return;
  }
  const char* method = soup_server_message_get_method(msg);
  const bool head = std::strcmp(method, SOUP_METHOD_HEAD) == 0;
  if (!head && std::strcmp(method, SOUP_METHOD_GET) != 0) {
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
    refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "Method Not Allowed");
    return;
  }

  // The path as it came on the request line, still percent-encoded.
  content::ContentRequest request;
  request.method = method;
  request.path = g_uri_get_path(soup_server_message_get_uri(msg));
  const char* accepted = soup_message_headers_get_list(requestHeaders, "Accept-Encoding");
  content::ContentResponse response = accepted && content::acceptsBrotli(accepted)
                                          ? self.server.answerBrotli(request)
                                          : self.server.answer(request);

  soup_server_message_set_status(msg, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // replace: nosniff is there from the start of the request
  for (const auto& [name, value] : response.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (response.status == 200) {
    const std::string type = response.header("Content-Type");
    soup_message_headers_append(headers, "Cache-Control",
                                std::string(content::cacheControl(request.path, type)).c_str());
    // the same address answers Brotli or plain bytes, by the request's Accept-Encoding
    if (type != "text/html") soup_message_headers_append(headers, "Vary", "Accept-Encoding");
    if (type == "text/html" && self.tokens)
      soup_message_headers_replace(headers, kDocumentTokenHeader, self.tokens->issue().c_str());
  }
  // For HEAD libsoup sends the headers (Content-Length included) and leaves the body out.
  if (!response.stored.empty()) {
    // the table lives as long as the program: no copy
    GBytes* bytes = g_bytes_new_static(response.stored.data(), response.stored.size());
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
    g_bytes_unref(bytes);
  } else {
    setBody(msg, std::move(response.body));
  }
}

namespace {

gint64 micros(std::chrono::milliseconds ms) { return gint64(ms.count()) * 1000; }

// How long a connection has waited before a newcomer may take its place: an
// idle one, one sending its request, and one whose answer does not move (each
// at most half the request time). The window's own network process takes an
// answer as fast as it comes; one that stands still is not the window's.
constexpr gint64 kIdleMoment = 100000, kSendingMoment = 1000000, kStalledMoment = 300000;

std::string peerName(GSocketAddress* address) {
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string name = std::string(host) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
  g_free(host);
  return name;
}

// Bytes the system has received on the socket, whether libsoup has read them or not.
guint64 bytesReceived(GSocket* socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_bytes_received;
}

// Bytes of the answers the client has acknowledged, that is taken off the system's buffers.
guint64 bytesAcked(GSocket* socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_bytes_acked;
}

}  // namespace

void ContentListener::Impl::requestStarted(SoupServer*, SoupServerMessage* msg, gpointer data) {
  // libsoup writes some refusals itself (a request line it cannot read, no Host,
  // an unknown Expect or HTTP version, OPTIONS *): set here, they carry it too.
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), content::kNoSniffName.data(),
                               content::kNoSniffValue.data());
  auto* self = static_cast<Impl*>(data);
  Connection* c = self->find(msg);
  if (!c || c->requests++ == 0) return;  // a new connection's wait began when it was accepted
  c->answering = false;
  c->since = g_get_monotonic_time();
  c->firstByte = 0;
  c->received = bytesReceived(c->socket);
}

void ContentListener::Impl::requestRead(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  Connection* c = self->find(msg);
  if (!c) return;
  const gint64 now = g_get_monotonic_time();
  // Nothing came since the previous answer went out: this request was already
  // there, sent without waiting for that answer.
  const bool pipelined = c->requests > 1 && bytesReceived(c->socket) == c->receivedWhenAnswered;
  c->queued = pipelined ? c->queued + 1 : 0;
  if (!pipelined) c->runSince = now;
  c->answering = true;
  c->since = now;
  c->acked = bytesAcked(c->socket);
  c->moved = now;
  // libsoup reads the next request only once this answer is written; a client
  // that keeps sending ahead gets a bounded run, then the connection ends.
  if (c->queued + 1 >= self->limits.pipelined)
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
}

// The answer is written: the wait for the next request begins.
void ContentListener::Impl::requestFinished(SoupServer*, SoupServerMessage* msg, gpointer data) {
  Connection* c = static_cast<Impl*>(data)->find(msg);
  if (!c) return;
  c->answering = false;
  c->since = g_get_monotonic_time();
  c->firstByte = 0;
  c->received = c->receivedWhenAnswered = bytesReceived(c->socket);
}

Connection* ContentListener::Impl::find(SoupServerMessage* msg) {
  const std::string peer = peerName(soup_server_message_get_remote_address(msg));
  for (Connection& c : connections)
    if (c.peer == peer && !c.closing) return &c;
  return nullptr;
}

// Waiting for a request of which nothing has come yet.
bool ContentListener::Impl::idle(const Connection& c) const {
  return !c.closing && !c.answering && bytesReceived(c.socket) == c.received;
}

bool ContentListener::Impl::expired(Connection& c, gint64 now) const {
  if (c.answering) {
    stalled(c, now);  // keeps `moved` up to date for makeRoom
    return now - c.runSince > micros(limits.write);
  }
  if (bytesReceived(c.socket) == c.received) return now - c.since > micros(limits.idle);
  if (c.firstByte == 0) c.firstByte = now;
  return now - c.firstByte > micros(limits.request);
}

// How long the answer under way has not moved: no byte of it acknowledged.
gint64 ContentListener::Impl::stalled(Connection& c, gint64 now) const {
  const guint64 acked = bytesAcked(c.socket);
  if (acked != c.acked) {
    c.acked = acked;
    c.moved = now;
  }
  return now - c.moved;
}

// libsoup reads the end of the stream, or fails its write, and lets go of it.
void ContentListener::Impl::close(Connection& c) {
  if (c.answering) {
    // A reset: the system drops the unwritten answer at once instead of
    // keeping it for a client that does not read.
    const linger drop{1, 0};
    setsockopt(g_socket_get_fd(c.socket), SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
  }
  g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
  c.closing = true;
}

// The oldest idle connection, else the oldest one still sending its request,
// else the oldest one whose answer has stood still; never one that has waited
// less than a moment (a burst of ordinary clients must not push each other
// out), nor one whose answer is moving.
bool ContentListener::Impl::makeRoom() {
  const gint64 now = g_get_monotonic_time(), request = micros(limits.request) / 2;
  auto waited = [&](const Connection& c, gint64 moment) {
    return !c.closing && !c.answering && now - c.since >= std::min(request, moment);
  };
  auto oldest = std::find_if(connections.begin(), connections.end(),
                             [&](const Connection& c) { return waited(c, kIdleMoment) && idle(c); });
  if (oldest == connections.end())
    oldest = std::find_if(connections.begin(), connections.end(),
                          [&](const Connection& c) { return waited(c, kSendingMoment); });
  if (oldest == connections.end())
    oldest = std::find_if(connections.begin(), connections.end(), [&](Connection& c) {
      return !c.closing && c.answering && stalled(c, now) >= std::min(request, kStalledMoment);
    });
  if (oldest == connections.end()) return false;
  close(*oldest);
  return true;
}

std::size_t ContentListener::Impl::open() const {
  return std::size_t(std::count_if(connections.begin(), connections.end(), [](const Connection& c) { return !c.closing; }));
}

void ContentListener::Impl::gone(gpointer data, GObject* stream) {
  auto* self = static_cast<Impl*>(data);
  self->connections.remove_if([stream](const Connection& c) { return G_OBJECT(c.stream) == stream; });
  if (self->waitingForRoom) self->resumeNow();
}

gboolean ContentListener::Impl::tick(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const gint64 now = g_get_monotonic_time();
  for (Connection& c : self->connections)
    if (!c.closing && self->expired(c, now)) self->close(c);
  if (!self->connections.empty()) return G_SOURCE_CONTINUE;
  self->tickSource = nullptr;
  return G_SOURCE_REMOVE;
}

void ContentListener::Impl::adopt(GSocket* client) {
  GSocketAddress* remote = g_socket_get_remote_address(client, nullptr);
  GSocketAddress* local = g_socket_get_local_address(client, nullptr);
  if (remote && local) {
    g_socket_set_option(client, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    GSocketConnection* stream = g_socket_connection_factory_create_connection(client);
    connections.push_back({stream, client, peerName(remote), false, g_get_monotonic_time()});
    g_object_weak_ref(G_OBJECT(stream), &Impl::gone, this);
    soup_server_accept_iostream(soup, G_IO_STREAM(stream), local, remote, nullptr);
    g_object_unref(stream);
    if (!tickSource) {
      const auto shortest = std::min({limits.request, limits.idle, limits.write}).count() / 4;
      tickSource = g_timeout_source_new(guint(std::clamp<long long>(shortest, 10, 1000)));
      g_source_set_callback(tickSource, &Impl::tick, this, nullptr);
      g_source_attach(tickSource, context);
      g_source_unref(tickSource);
    }
  }
  if (remote) g_object_unref(remote);
  if (local) g_object_unref(local);
  g_object_unref(client);
}

gboolean ContentListener::Impl::acceptReady(GSocket* listening, GIOCondition, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  GSource* current = g_main_current_source();
  for (int n = 0; n < 64; ++n) {  // then let the connections' own work run
    if (self->open() >= self->limits.connections && !self->makeRoom()) {
      self->waitingForRoom = true;  // a connection that goes takes it up again at once
      self->stopAccepting(current);
      self->pause(100);
      return G_SOURCE_REMOVE;
    }
    GError* error = nullptr;
    GSocket* client = g_socket_accept(listening, nullptr, &error);
    if (client) {
      self->adopt(client);
      continue;
    }
    const bool empty = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    const bool exhausted = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
    g_error_free(error);
    if (empty) return G_SOURCE_CONTINUE;
    if (exhausted) {
      // Out of descriptors: accept again once a connection is gone (the oldest
      // idle one is closed for it) or after a moment, rather than give up the
      // listening socket as libsoup's own listener would.
      self->stopAccepting(current);
      self->waitingForRoom = self->makeRoom();
      self->pause(100);
      return G_SOURCE_REMOVE;
    }
    // a client that gave up before it was accepted: go on with the next
  }
  return G_SOURCE_CONTINUE;
}

void ContentListener::Impl::startAccepting() {
  if (!acceptSources.empty() || resumeSource) return;
  for (GSocket* socket : listening) {
    GSource* source = g_socket_create_source(socket, G_IO_IN, nullptr);
    g_source_set_callback(source, G_SOURCE_FUNC(&Impl::acceptReady), this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    acceptSources.push_back(source);
  }
}

// Every address pauses together; `current` is the source being dispatched,
// which ends by returning G_SOURCE_REMOVE.
void ContentListener::Impl::stopAccepting(GSource* current) {
  for (GSource* source : acceptSources)
    if (source != current) g_source_destroy(source);
  acceptSources.clear();
}

void ContentListener::Impl::pause(guint ms) {
  resumeSource = g_timeout_source_new(ms);
  g_source_set_callback(resumeSource, &Impl::resume, this, nullptr);
  g_source_attach(resumeSource, context);
  g_source_unref(resumeSource);
}

void ContentListener::Impl::resumeNow() {
  waitingForRoom = false;
  if (resumeSource) g_source_destroy(resumeSource);
  resumeSource = nullptr;
  startAccepting();
}

gboolean ContentListener::Impl::resume(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->resumeSource = nullptr;
  self->startAccepting();
  return G_SOURCE_REMOVE;
}

// SoupServer keeps a connection alive only while it has a listener of its own.
// Connections come through adopt(), so it gets one that nobody can reach: a
// Unix socket whose name is removed at once.
bool ContentListener::Impl::keepAliveListener(GError** error) {
  gchar* dir = g_dir_make_tmp("orvelin-listener-XXXXXX", error);
  if (!dir) return false;
  gchar* path = g_build_filename(dir, "s", nullptr);
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, error);
  GSocketAddress* address = g_unix_socket_address_new(path);
  const bool ok = socket && g_socket_bind(socket, address, FALSE, error) && g_socket_listen(socket, error) &&
                  soup_server_listen_socket(soup, socket, static_cast<SoupServerListenOptions>(0), error);
  g_unlink(path);
  g_rmdir(dir);
  g_object_unref(address);
  if (socket) g_object_unref(socket);
  g_free(path);
  g_free(dir);
  return ok;
}

ContentListener::ContentListener(const content::ContentServer& server) : ContentListener(server, Limits{}) {}

ContentListener::ContentListener(const content::ContentServer& server, Limits limits)
    : impl_(new Impl(server, limits)) {
  // raw-paths: the handler gets the path percent-encoded, as the content server expects.
  impl_->soup = soup_server_new("server-header", nullptr, "raw-paths", TRUE, nullptr);
  soup_server_add_handler(impl_->soup, nullptr, &Impl::handle, impl_.get(), nullptr);
  g_signal_connect(impl_->soup, "request-started", G_CALLBACK(&Impl::requestStarted), impl_.get());
  g_signal_connect(impl_->soup, "request-read", G_CALLBACK(&Impl::requestRead), impl_.get());
  g_signal_connect(impl_->soup, "request-finished", G_CALLBACK(&Impl::requestFinished), impl_.get());
}

ContentListener::~ContentListener() {
  Impl& d = *impl_;
  d.stopAccepting(nullptr);
  for (GSource* source : {d.resumeSource, d.tickSource})
    if (source) g_source_destroy(source);
  for (Connection& c : d.connections) g_object_weak_unref(G_OBJECT(c.stream), &Impl::gone, impl_.get());
  d.connections.clear();
  g_signal_handlers_disconnect_by_data(d.soup, impl_.get());
  soup_server_disconnect(d.soup);
  g_object_unref(d.soup);
  for (GSocket* socket : d.listening) {
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
  }
}

const std::vector<std::string>& ContentListener::loopback() {
  static const std::vector<std::string> addresses{"127.0.0.1", "::1"};
  return addresses;
}

bool ContentListener::addressTaken() const { return impl_->addressTaken; }

void ContentListener::issueDocumentTokens(DocumentTokens* tokens) { impl_->tokens = tokens; }

namespace {

enum class Bound { Yes, Absent, Failed };

// One listening socket on address:port. SO_REUSEADDR only lets a restart bind
// while connections of the previous run linger in TIME_WAIT: on Linux it never
// lets two sockets listen on one address. SO_REUSEPORT would, for a socket of
// the same user that asks for it too, so it is cleared explicitly (as
// g_socket_bind does for TCP). The v6 socket takes IPv6 only.
Bound bindOne(const std::string& text, unsigned short port, GSocket*& out, std::string& error, bool& taken) {
  GInetAddress* inet = g_inet_address_new_from_string(text.c_str());
  const std::string where = text.find(':') == std::string::npos ? text + ":" + std::to_string(port)
                                                                 : "[" + text + "]:" + std::to_string(port);
  if (!inet) {
    error = where + ": not an address";
    return Bound::Failed;
  }
  const GSocketFamily family = g_inet_address_get_family(inet);
  GSocketAddress* address = g_inet_socket_address_new(inet, port);
  g_object_unref(inet);
  GError* err = nullptr;
  GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &err);
  if (!socket) {
    // no IPv6 in this kernel at all
    const bool absent = family == G_SOCKET_FAMILY_IPV6 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    error = where + ": " + err->message;
    g_error_free(err);
    g_object_unref(address);
    return absent ? Bound::Absent : Bound::Failed;
  }
  const int fd = g_socket_get_fd(socket);
  const int on = 1, off = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
  if (family == G_SOCKET_FAMILY_IPV6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  g_socket_set_listen_backlog(socket, ContentListener::kListenQueue);
  g_socket_set_blocking(socket, FALSE);  // accept until it would wait
  sockaddr_storage native{};
  const gssize size = g_socket_address_get_native_size(address);
  g_socket_address_to_native(address, &native, sizeof native, nullptr);
  g_object_unref(address);
  Bound result = Bound::Yes;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&native), socklen_t(size)) != 0) {
    const int e = errno;
    result = e == EADDRNOTAVAIL || e == EAFNOSUPPORT ? Bound::Absent : Bound::Failed;
    taken = e == EADDRINUSE;
    error = where + ": " + g_strerror(e);
  } else if (!g_socket_listen(socket, &err)) {
    result = Bound::Failed;
    error = where + ": " + err->message;
    g_error_free(err);
  }
  if (result == Bound::Yes) out = socket;
  else g_object_unref(socket);
  return result;
}

}  // namespace

bool ContentListener::listen(std::string& error, const std::vector<std::string>& addresses) {
  Impl& d = *impl_;
  d.addressTaken = false;
  std::vector<GSocket*> bound;
  std::string failure;
  for (const std::string& address : addresses) {
    GSocket* socket = nullptr;
    std::string why;
    const Bound result = bindOne(address, d.server.origin().port, socket, why, d.addressTaken);
    if (result == Bound::Yes) bound.push_back(socket);
    if (result == Bound::Failed) {
      failure = why;
      break;
    }
  }
  GError* err = nullptr;
  if (failure.empty() && bound.empty()) failure = "no loopback address to listen on";
  if (failure.empty() && !d.keepAliveListener(&err)) {
    failure = err ? err->message : "cannot listen";
    g_clear_error(&err);
  }
  if (!failure.empty()) {
    error = failure;
    for (GSocket* socket : bound) g_object_unref(socket);
    return false;
  }
  d.listening = std::move(bound);
  d.startAccepting();
  return true;
}

}  // namespace orvelin::shell
