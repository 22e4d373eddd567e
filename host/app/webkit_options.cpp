#include "webkit_options.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "content_server.h"
#include "engine_settings.h"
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
  char* conf = g_build_filename(g_get_user_config_dir(), context.identifier.c_str(), kEngineSettingsFile, nullptr);
  gchar* text = nullptr;
  gsize length = 0;
  if (g_file_get_contents(conf, &text, &length, nullptr)) {
    std::string warning;
    readEngineSettings(std::string(text, length), options.renewal, warning);
    if (!warning.empty()) g_warning("%s", warning.c_str());
    g_free(text);
  }
  g_free(conf);
  return options;
}

#ifdef ORVELIN_AUTOMATION
namespace {

// ORVELIN_ENGINE="accel=never cache=viewer limit=200 conservative=0.3
// strict=0.5 poll=5 renew=150 renew-quiet=5 renew-settle=10 renew-sample=5
// renew-ready=30 renew-force=600": engine settings for the benchmarks and tests to try (renew:
// the budget above the memory at sign-in in MB, 0 only when asked; the others
// in seconds, renewal.h); an unknown word is reported and ignored.
void applyEngineWords(const char* words, shell::WebKitOptions& options) {
  using Acceleration = shell::EngineOptions::Acceleration;
  auto number = [](const std::string& value) { return static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10)); };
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
    else if (key == "renew") options.renewal.aboveMb = number(value);
    else if (key == "renew-quiet") options.renewal.quietSeconds = number(value);
    else if (key == "renew-settle") options.renewal.settleSeconds = number(value);
    else if (key == "renew-sample") options.renewal.sampleSeconds = std::max(1u, number(value));
    else if (key == "renew-ready") options.renewal.readySeconds = number(value);
    else if (key == "renew-force") options.renewal.forceAfterSeconds = number(value);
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
