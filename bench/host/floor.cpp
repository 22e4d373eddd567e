// The floor of the start-up benchmark: a bare WebKitGTK window, one web view
// and one page with one focused input, served through the same loopback
// listener and content server as the terminal. Prints the same markers as the
// test host ("load finished", "input focused at <epoch ms>").
// ORVELIN_DATA_DIR: profile folder (fresh per run in the benchmark).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asset_table.h"
#include "content_listener.h"
#include "content_server.h"
#include "ready_probe.h"

using namespace orvelin;

static void onReady(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::printf("orvelin-floor: input focused at %.1f\n", value ? jsc_value_to_double(value) : 0.0);
  std::fflush(stdout);
  if (value) g_object_unref(value);
}

static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED)
    webkit_web_view_call_async_javascript_function(view, shell::kReadyProbe, -1, nullptr, "orvelin-probe", nullptr,
                                                   nullptr, onReady, nullptr);
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("orvelin-floor: load finished\n");
    std::fflush(stdout);
  }
}

int main() {
  gtk_init(nullptr, nullptr);
  const char* dir = std::getenv("ORVELIN_DATA_DIR");
  const std::string base = dir && *dir ? dir : g_get_tmp_dir();
  content::ContentServer server(content::AssetTable::compiled(), "");
  shell::ContentListener listener(server);
  std::string error;
  if (!listener.listen(error)) {
    std::fprintf(stderr, "orvelin-floor: %s\n", error.c_str());
    return 1;
  }
  auto* data = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                               "base-cache-directory", (base + "/cache").c_str(), nullptr);
  auto* context = webkit_web_context_new_with_website_data_manager(data);
  // the terminal's own engine settings: software painting, one-document cache
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  // maximized like the terminal's window: the painted area costs memory and time
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, (server.origin().text() + "/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
