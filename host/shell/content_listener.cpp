#include "content_listener.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstring>

#include "content_server.h"

namespace orvelin::shell {

struct ContentListener::Impl {
  const content::ContentServer& server;
  std::string hostHeader;
  SoupServer* soup = nullptr;
  unsigned short port = 0;

  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data);
};

namespace {

void refuse(SoupServerMessage* msg, guint status, const char* reason) {
  soup_server_message_set_status(msg, status, reason);
  soup_message_headers_append(soup_server_message_get_response_headers(msg), content::kNoSniffName.data(),
                              content::kNoSniffValue.data());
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
  const Impl& self = *static_cast<const Impl*>(data);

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
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (response.status == 200) {
    const std::string type = response.header("Content-Type");
    soup_message_headers_append(headers, "Cache-Control",
                                std::string(content::cacheControl(request.path, type)).c_str());
    // the same address answers Brotli or plain bytes, by the request's Accept-Encoding
    if (type != "text/html") soup_message_headers_append(headers, "Vary", "Accept-Encoding");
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

ContentListener::ContentListener(const content::ContentServer& server, std::string hostHeader)
    : impl_(new Impl{server, std::move(hostHeader)}) {
  // raw-paths: the handler gets the path percent-encoded, as the content server expects.
  impl_->soup = soup_server_new("server-header", nullptr, "raw-paths", TRUE, nullptr);
  soup_server_add_handler(impl_->soup, nullptr, &Impl::handle, impl_.get(), nullptr);
}

ContentListener::~ContentListener() {
  soup_server_disconnect(impl_->soup);
  g_object_unref(impl_->soup);
}

bool ContentListener::listen(unsigned short port, std::string& error) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  g_object_unref(loopback);
  GError* err = nullptr;
  const bool ok = soup_server_listen(impl_->soup, address, static_cast<SoupServerListenOptions>(0), &err);
  g_object_unref(address);
  if (!ok) {
    error = err ? err->message : "cannot listen";
    g_clear_error(&err);
    return false;
  }
  impl_->port = port;
  GSList* uris = soup_server_get_uris(impl_->soup);
  if (uris) impl_->port = static_cast<unsigned short>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return true;
}

unsigned short ContentListener::port() const { return impl_->port; }

}  // namespace orvelin::shell
