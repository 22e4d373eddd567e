#include "webkit_options.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "content_server.h"
#ifdef ORVELIN_AUTOMATION
#include "load_markers.h"
#include "memory_file_system.h"
#endif

namespace orvelin::app {

shell::WebKitOptions engineOptions(const AppContext& context) {
  shell::WebKitOptions options;
  shell::EngineOptions& o = options.engine;
  char* data = g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), nullptr);
  char* cache = g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), nullptr);
  o.dataDir = data;
  o.cacheDir = cache;
  // Measured with bench/host/memory.sh (docs/memory.md): compositing in
  // software keeps the web process far smaller and the screens do not
  // animate enough to need the GPU; one local document needs no page or
  // resource caches.
  o.acceleration = shell::EngineOptions::Acceleration::Never;
  o.documentViewerCache = true;
  g_free(data);
  g_free(cache);
  return options;
}

#ifdef ORVELIN_AUTOMATION
namespace {

// ORVELIN_ENGINE="accel=never cache=viewer limit=200 conservative=0.3
// strict=0.5 poll=5": engine settings for the memory benchmark to try; an
// unknown word is reported and ignored.
void applyEngineWords(const char* words, shell::WebKitOptions& options) {
  using Acceleration = shell::EngineOptions::Acceleration;
  shell::EngineOptions& o = options.engine;
  gchar** parts = g_strsplit_set(words, " ,", -1);
  for (gchar** p = parts; *p; ++p) {
    if (!**p) continue;
    const char* eq = std::strchr(*p, '=');
    std::string key = eq ? std::string(*p, static_cast<std::size_t>(eq - *p)) : std::string(*p);
    std::string value = eq ? eq + 1 : "";
    if (key == "accel" && value == "never") o.acceleration = Acceleration::Never;
    else if (key == "accel" && value == "always") o.acceleration = Acceleration::Always;
    else if (key == "accel" && value == "demand") o.acceleration = Acceleration::OnDemand;
    else if (key == "cache" && (value == "viewer" || value == "browser")) o.documentViewerCache = value == "viewer";
    else if (key == "limit") options.memoryLimitMb = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "conservative") options.conservativeThreshold = g_ascii_strtod(value.c_str(), nullptr);
    else if (key == "strict") options.strictThreshold = g_ascii_strtod(value.c_str(), nullptr);
    else if (key == "poll") options.pollIntervalSeconds = g_ascii_strtod(value.c_str(), nullptr);
    else g_warning("ORVELIN_ENGINE: ignored %s", *p);
  }
  g_strfreev(parts);
}

}  // namespace

void applyTestSettings(AppContext& context, shell::WebKitOptions& options) {
  shell::EngineOptions& engine = options.engine;
  engine.automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  engine.consoleToStdout = true;
  engine.devTools = true;
  if (const char* dir = std::getenv("ORVELIN_DATA_DIR"); dir && *dir) {
    engine.dataDir = std::string(dir) + "/data";
    engine.cacheDir = std::string(dir) + "/cache";
    context.instanceDir = std::string(dir) + "/run";
  }
  // ORVELIN_LISTEN="127.0.0.1": the listener holds only these addresses, so a
  // test can put another server on the one left out.
  if (const char* addresses = std::getenv("ORVELIN_LISTEN"); addresses && *addresses) {
    gchar** parts = g_strsplit(addresses, ",", -1);
    for (gchar** p = parts; *p; ++p)
      if (**p) options.listenAddresses.emplace_back(*p);
    g_strfreev(parts);
  }
  if (const char* path = std::getenv("ORVELIN_START_PATH"); path && *path == '/')
    context.mainWindow.startUrl = std::string(content::kOrigin) + path;
  if (const char* words = std::getenv("ORVELIN_ENGINE")) applyEngineWords(words, options);
  options.watchView = shell::watchLoadMarkers;
  options.watchMessageBox = shell::noteMessageBox;
  options.watchDisplay = shell::watchDisplayText;
  // The journal without the disk: the benchmark's "journal writes off".
  if (const char* keep = std::getenv("ORVELIN_JOURNAL"); keep && std::strcmp(keep, "memory") == 0) {
    static journal::MemoryFileSystem memory;
    context.journalFileSystem = &memory;
  }
}
#endif

}  // namespace orvelin::app
