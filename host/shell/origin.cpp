/*
 * Rebuilds an address from its scheme, host and port alone, so that origins can be compared as
 * plain strings.
 */
#include "origin.h"

#include <glib.h>

namespace orvelin::shell {

std::string originOf(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    origin = std::string(scheme) + "://" + host;
    int port = g_uri_get_port(parsed);
    // Port 443 is dropped for https but kept for http; an absent port is -1 and adds nothing.
    bool defaultPort = (port == 80 && origin.rfind("http:", 0) == 0) || (port == 443 && origin.rfind("https:", 0) == 0);
    if (port > 0 && !defaultPort) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

}  // namespace orvelin::shell
