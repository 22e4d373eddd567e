// orvelin-content <port>: serves the compiled-in web content headlessly, byte
// for byte as the terminal's window does, on http://orvelin.localhost:<port>
// (127.0.0.1 and ::1). Browser tests load the application through it.
// ORVELIN_CONTENT_DEBUG=1 writes a line per lookup miss to stderr.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asset_table.h"
#include "content_listener.h"
#include "content_log.h"
#include "content_server.h"
#include "page_security.h"

namespace {

int usage() {
  std::fputs("usage: orvelin-content <port>\n"
             "Serves the compiled-in web content on http://orvelin.localhost:<port> (127.0.0.1 and ::1).\n",
             stderr);
  return 2;
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  char* end = nullptr;
  const long port = std::strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || port < 1 || port > 65535) return usage();

  const char* debug = std::getenv("ORVELIN_CONTENT_DEBUG");
  orvelin::content::setDebugLogging(debug && *debug && std::strcmp(debug, "0") != 0);

  // The terminal's content origin on another port, and the same base policy.
  orvelin::content::ContentServer server(orvelin::content::AssetTable::compiled(),
                                         std::string(orvelin::content::kBasePolicy),
                                         orvelin::content::ContentOrigin{.port = static_cast<unsigned short>(port)});
  orvelin::shell::ContentListener listener(server);
  std::string error;
  if (!listener.listen(error)) {
    std::fprintf(stderr, "orvelin-content: cannot listen: %s\n", error.c_str());
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  std::printf("listening on %s\n", server.origin().text().c_str());
  std::fflush(stdout);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
